#pragma once

// The window's splitter, with the handle move the toggle animation needs.

#include <QSplitter>

namespace purlo {

class PanelSplitter : public QSplitter
{
public:
    using QSplitter::moveSplitter;
    using QSplitter::QSplitter;
};

// Moves handle `index` of a PanelSplitter; sets the sizes for another splitter.
inline void move_splitter_handle(QSplitter *splitter, int pos, int index)
{
    if (auto *panel = dynamic_cast<PanelSplitter *>(splitter)) {
        panel->moveSplitter(pos, index);
        return;
    }
    const QList<int> sizes = splitter->sizes();
    if (sizes.size() == 2) {
        const int total = sizes[0] + sizes[1];
        splitter->setSizes({pos, std::max(0, total - pos)});
    }
}

} // namespace purlo
