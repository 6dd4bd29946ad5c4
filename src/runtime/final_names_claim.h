#pragma once

// An export's hold on the final names it moves files onto (its media and its
// subtitle), from its first move there until its pair is final or undone. A
// second export to one of those names, in this Purlo or another (another
// user's included), waits for it; so does the start-up's putting back of a
// replaced file. The system holds it and lets go of a holder that is killed,
// and nothing is written beside the user's files: on Linux a lock (flock) on
// the folder that holds the name, so exports into one folder take their
// final steps one after another; on Windows a named mutex of the name.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace purlo {

class FinalNamesClaim
{
public:
    ~FinalNamesClaim();
    FinalNamesClaim(const FinalNamesClaim &) = delete;
    FinalNamesClaim &operator=(const FinalNamesClaim &) = delete;

    // Holds every name of `finals` (empty ones skipped), in one order for
    // every caller so that two claims never wait on each other. While another
    // holds one, `waiting` is told once (with that name) and `stopping` is
    // asked between tries: none is returned once it says so. A disk that
    // takes no lock (some shares) leaves its names unheld, told in
    // `unheld_reasons`. Throws std::runtime_error when a name's folder cannot
    // be opened. Taken and let go on one thread.
    static std::unique_ptr<FinalNamesClaim>
    take(const QStringList &finals, const std::function<bool()> &stopping,
         const std::function<void(const QString &name)> &waiting = {});

    // One try for one name, without waiting; none while another holds it.
    static std::unique_ptr<FinalNamesClaim> try_take(const QString &final_path);

    // Why names could not be held, one line each.
    const QStringList &unheld_reasons() const { return unheld_; }

    // One lock, as the system holds it.
    struct Held;

private:
    FinalNamesClaim() = default;
    std::vector<std::unique_ptr<Held>> held_;
    QStringList unheld_;
};

} // namespace purlo
