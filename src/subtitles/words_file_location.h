#pragma once

// Where the custom words file lives: relative paths, the default file in the
// application data folder (seeded from the program folder's template) and the
// fallback to it when a configured file cannot be written.

#include <QString>

namespace purlo {

// `p` when absolute, else inside the program folder. No file-system access.
QString resolve_rel_path(const QString &p);
// `p` when absolute, else inside the application data folder.
QString resolve_words_path(const QString &p);
// "custom_words.txt" in the application data folder.
QString _default_words_path();
// The default file, created from the template (or empty) when missing; its
// path is returned even when creating it failed.
QString _ensure_default_words_file();
// The same, seeded from the template at `template_path`.
QString _ensure_default_words_file_from(const QString &template_path);
// The configured file when it can be written (or created), else the default.
QString _ensure_writable_words_path(const QString &p);

} // namespace purlo
