#pragma once
// Every dialog the window opens goes through IDialogs, so the window runs
// headless under a scripted implementation and tests see each dialog it asks
// for. QtDialogs is the one the program uses.
#include <optional>
#include <string>
#include <vector>

#include "gfx/Canvas.h"
#include "gfx/Color.h"

class QDialog;
class QUrl;
class QWidget;

namespace sg {

// A file dialog as the window declares it: its component name, the filter in
// "label|patterns|label|patterns" form, and the extension added to a name
// typed without one.
struct FileDialogSpec {
  std::string name;
  std::string filter;
  std::string defaultExt;
  bool multiSelect = false;
};

enum class MessageKind { Information, Error };

class IDialogs {
 public:
  virtual ~IDialogs() = default;

  // Chosen paths in the dialog's order; empty when cancelled.
  virtual std::vector<std::string> OpenPictures(QWidget* owner, const FileDialogSpec& setup) = 0;
  virtual std::optional<std::string> SavePicture(QWidget* owner, const FileDialogSpec& setup) = 0;
  // A folder, without a trailing '/' unless it is the root.
  virtual std::optional<std::string> BrowseFolder(QWidget* owner, const std::string& title) = 0;
  virtual std::optional<TFont> ChooseFont(QWidget* owner, const TFont& initial) = 0;
  virtual std::optional<TColor> ChooseColor(QWidget* owner, TColor initial) = 0;
  // A modal box with one OK button.
  virtual void MessageBox(QWidget* owner, const std::string& text, const std::string& caption, MessageKind kind) = 0;
  // Runs a window of ours modally (the about window); returns its result code.
  virtual int ShowModal(QDialog& dialog) = 0;
  // Hands a link or a folder to the desktop's default handler; false when
  // the desktop has none for it.
  virtual bool OpenUrl(const QUrl& url) = 0;
};

// The text of the box shown when the desktop has no handler for `target`, a
// folder or an address, so the user can open it by hand.
std::string NoHandlerText(const std::string& target);

// The program's dialogs: Qt's file, font, colour and message dialogs.
class QtDialogs : public IDialogs {
 public:
  std::vector<std::string> OpenPictures(QWidget* owner, const FileDialogSpec& setup) override;
  std::optional<std::string> SavePicture(QWidget* owner, const FileDialogSpec& setup) override;
  std::optional<std::string> BrowseFolder(QWidget* owner, const std::string& title) override;
  std::optional<TFont> ChooseFont(QWidget* owner, const TFont& initial) override;
  std::optional<TColor> ChooseColor(QWidget* owner, TColor initial) override;
  void MessageBox(QWidget* owner, const std::string& text, const std::string& caption, MessageKind kind) override;
  int ShowModal(QDialog& dialog) override;
  bool OpenUrl(const QUrl& url) override;
};

}  // namespace sg
