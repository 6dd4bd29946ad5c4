/*
 * Checks the parts of a support request that need no server: the refusal without an address, the
 * JSON body and the UTC time text.
 */
#include "services/json_values.h"
#include "services/support_contact.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace purlo;

TEST(Services_SupportContact, EmptyEndpointGivesTheLocalResult)
{
    // An address of blanks counts as missing too, and the result is an error map made locally.
    for (const QString url : {"", "   \t"}) {
        EXPECT_EQ(submit_support_contact_with_server(SupportEndpoint{url, {}}, "a@b.c", "s", "m"),
                  (QVariantMap{{"ok", false}, {"error", "support_contact_url_missing"}}));
    }
}

TEST(Services_SupportContact, BodyHasSixTrimmedTextMembers)
{
    // Only the ends are trimmed; the line break and indent inside the message stay. Members left
    // out by the caller appear as empty strings, not as null.
    EXPECT_EQ(json_dump_line(
                  _support_contact_payload(" a@b.c\n", {}, "  Hi\n  there \n\n", {}, {}, "Purlo")),
              QByteArray(R"({"sender_email": "a@b.c", "subject": "", "message": "Hi\n  there", )"
                         R"("device_id": "", "app_version": "", "app_id": "Purlo"})"));
}

TEST(Services_SupportContact, UtcTimeText)
{
    const QDateTime time(QDate(2027, 1, 2), QTime(5, 3, 9), QTimeZone::utc());
    EXPECT_EQ(_utc_iso(time), "2027-01-02T05:03:09Z");
    // A zone given by its offset: named zones depend on the system's zone data.
    EXPECT_EQ(_utc_iso(time.toTimeZone(QTimeZone(5 * 3600 + 30 * 60))), "2027-01-02T05:03:09Z");
    // The length of a text such as 2027-01-02T05:03:09Z, so no fraction of a second is included.
    EXPECT_EQ(_utc_now_iso().size(), 20);
}
