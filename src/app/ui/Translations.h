#pragma once
// Qt's own dialog texts ("Look in", "Open", "Cancel", ...) in Chinese, to
// match the program's Chinese window whatever the session's language.
class QCoreApplication;

namespace sg {

// Loads Qt's Simplified Chinese catalogue (Debian: qt6-translations-l10n) into
// `app`. False when it is not installed: the dialogs then stay in English.
bool InstallQtChinese(QCoreApplication& app);

}  // namespace sg
