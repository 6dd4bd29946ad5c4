#pragma once

// An export's hold on the final names it moves files onto (its media and its
// subtitle), from its first move there until its pair is final or undone. A
// second export to one of those names, in this Purlo or another (another
// user's included), waits for it; so does the start-up's putting back of a
// replaced file. Each name is held through an empty file beside it,
// "<name>.purlo-lock", locked by the system (flock; on Windows opened for no
// one else and gone when closed): a holder that is killed lets go at once,
// and what it left is removed by the next holder or the next start.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace purlo {

class FinalNamesClaim
{
public:
    ~FinalNamesClaim();
    FinalNamesClaim(const FinalNamesClaim &) = delete;
    FinalNamesClaim &operator=(const FinalNamesClaim &) = delete;

    // Holds every name of `finals` (empty ones skipped), in one order for
    // every caller so that two claims never wait on each other. `before_each`
    // gets each lock file's path before it is made (to write it down).
    // While another holds a name, `waiting` is told once and `stopping` is
    // asked between tries: none is returned once it says so. A disk that
    // takes no lock (some shares) leaves that name unheld, told in
    // `unheld_reasons`. Throws std::runtime_error when a lock file can be
    // neither made nor opened.
    static std::unique_ptr<FinalNamesClaim>
    take(const QStringList &finals, const std::function<bool()> &stopping,
         const std::function<void(const QString &name)> &waiting = {},
         const std::function<void(const QString &lock_path)> &before_each = {});

    // One try for one name, without waiting; none while another holds it.
    static std::unique_ptr<FinalNamesClaim> try_take(const QString &final_path);

    // The lock file of a final name.
    static QString lock_path_of(const QString &final_path);

    // Removes a lock file that no one holds (left by a holder that was
    // killed); true when it went, false when it is held or not there.
    static bool remove_if_left(const QString &lock_path);

    // Why names could not be held, one line each.
    const QStringList &unheld_reasons() const { return unheld_; }

    // One name's lock, as the system holds it.
    struct Held;

private:
    FinalNamesClaim() = default;
    std::vector<std::unique_ptr<Held>> held_;
    QStringList unheld_;
};

} // namespace purlo
