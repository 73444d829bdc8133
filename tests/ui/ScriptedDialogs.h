#pragma once
// A scripted IDialogs: each dialog the window opens takes the next queued
// answer, which must be for that dialog; an unexpected dialog fails the test
// and is answered as cancelled. Links handed to the desktop are recorded.
#include <gtest/gtest.h>

#include <QDialog>
#include <QUrl>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/DialogFilter.h"
#include "app/ui/Dialogs.h"

namespace sg::test {

class ScriptedDialogs : public IDialogs {
 public:
  // The user picks `paths` in the named open dialog (none: cancels). Each
  // path must be one the dialog lists under its first filter entry.
  void Open(const std::string& dialog, std::vector<std::string> paths) {
    Step s = Make(Kind::Open, dialog);
    s.paths = std::move(paths);
    Push(std::move(s));
  }
  void Save(const std::string& dialog, std::optional<std::string> path) {
    Step s = Make(Kind::Save, dialog);
    s.text = path;
    Push(std::move(s));
  }
  void Folder(const std::string& title, std::optional<std::string> folder) {
    Step s = Make(Kind::Folder, title);
    s.text = folder;
    Push(std::move(s));
  }
  void Font(std::optional<TFont> font) {
    Step s = Make(Kind::Font, "FontDialog1");
    s.font = font;
    Push(std::move(s));
  }
  void Color(std::optional<TColor> color) {
    Step s = Make(Kind::Color, "ColorDialog1");
    s.color = color;
    Push(std::move(s));
  }
  // A message box with this text and caption; the user presses OK.
  void Message(const std::string& text, const std::string& caption, MessageKind kind) {
    Step s = Make(Kind::Message, caption);
    s.text = text;
    s.messageKind = kind;
    Push(std::move(s));
  }
  // A message box with any text (kept in `messagesShown`); the user presses OK.
  void AnyMessage(const std::string& caption, MessageKind kind) {
    Step s = Make(Kind::Message, caption);
    s.messageKind = kind;
    Push(std::move(s));
  }
  std::vector<std::string> messagesShown;
  // A modal window of ours; `act` plays the user and returns the result code.
  void Modal(std::function<int(QDialog&)> act) {
    Step s = Make(Kind::Modal, "");
    s.modal = std::move(act);
    Push(std::move(s));
  }

  bool Done() const { return steps_.empty(); }
  std::size_t Pending() const { return steps_.size(); }
  // Initial values the window handed to the font and colour dialogs.
  std::vector<TFont> fontsShown;
  std::vector<TColor> colorsShown;
  // Multi-select switch of each open dialog shown.
  std::vector<bool> multiSelectShown;
  std::vector<QUrl> opened;

  std::vector<std::string> OpenPictures(QWidget*, const FileDialogSpec& setup) override {
    multiSelectShown.push_back(setup.multiSelect);
    auto step = Next(Kind::Open, setup.name);
    if (!step) return {};
    const auto filters = ParseDialogFilter(setup.filter);
    for (const auto& p : step->paths) {
      EXPECT_TRUE(!filters.empty() && FilterMatches(filters.front(), p)) << setup.name << " would not list " << p;
    }
    if (!setup.multiSelect) {
      EXPECT_LE(step->paths.size(), 1u) << setup.name << " allows one file";
    }
    return step->paths;
  }
  std::optional<std::string> SavePicture(QWidget*, const FileDialogSpec& setup) override {
    auto step = Next(Kind::Save, setup.name);
    if (!step || !step->text) return std::nullopt;
    std::string path = *step->text;
    // A name typed without an extension gets the dialog's default one.
    const auto slash = path.rfind('/');
    if (!setup.defaultExt.empty() && path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) {
      path += "." + setup.defaultExt;
    }
    return path;
  }
  std::optional<std::string> BrowseFolder(QWidget*, const std::string& title) override {
    auto step = Next(Kind::Folder, title);
    return step ? step->text : std::nullopt;
  }
  std::optional<TFont> ChooseFont(QWidget*, const TFont& initial) override {
    fontsShown.push_back(initial);
    auto step = Next(Kind::Font, "FontDialog1");
    return step ? step->font : std::nullopt;
  }
  std::optional<TColor> ChooseColor(QWidget*, TColor initial) override {
    colorsShown.push_back(initial);
    auto step = Next(Kind::Color, "ColorDialog1");
    return step ? step->color : std::nullopt;
  }
  void MessageBox(QWidget*, const std::string& text, const std::string& caption, MessageKind kind) override {
    messagesShown.push_back(text);
    auto step = Next(Kind::Message, caption, text);
    if (!step) return;
    if (step->text) {
      EXPECT_EQ(*step->text, text);
    }
    EXPECT_EQ(step->messageKind, kind) << text;
  }
  int ShowModal(QDialog& dialog) override {
    auto step = Next(Kind::Modal, "", dialog.windowTitle().toStdString());
    if (!step) return QDialog::Rejected;
    dialog.show();
    const int result = step->modal(dialog);
    dialog.hide();
    return result;
  }
  bool OpenUrl(const QUrl& url) override {
    opened.push_back(url);
    return desktopHasHandler;
  }
  // Whether the desktop has a handler for the links and folders handed to it.
  bool desktopHasHandler = true;

 private:
  enum class Kind { Open, Save, Folder, Font, Color, Message, Modal };
  struct Step {
    Kind kind = Kind::Open;
    std::string name;  // dialog name, folder title or message caption
    std::vector<std::string> paths;
    std::optional<std::string> text;
    std::optional<TFont> font;
    std::optional<TColor> color;
    MessageKind messageKind = MessageKind::Information;
    std::function<int(QDialog&)> modal;
  };
  static const char* KindName(Kind k) {
    static const char* const names[] = {"open", "save", "folder", "font", "colour", "message", "modal"};
    return names[static_cast<int>(k)];
  }
  static Step Make(Kind kind, const std::string& name) {
    Step s;
    s.kind = kind;
    s.name = name;
    return s;
  }
  void Push(Step s) { steps_.push_back(std::move(s)); }
  std::optional<Step> Next(Kind kind, const std::string& name, const std::string& detail = "") {
    if (steps_.empty()) {
      ADD_FAILURE() << "unexpected " << KindName(kind) << " dialog \"" << name << "\" " << detail;
      return std::nullopt;
    }
    Step s = std::move(steps_.front());
    steps_.pop_front();
    if (s.kind != kind || s.name != name) {
      ADD_FAILURE() << "expected " << KindName(s.kind) << " dialog \"" << s.name << "\", got " << KindName(kind)
                    << " \"" << name << "\" " << detail;
      return std::nullopt;
    }
    return s;
  }

  std::deque<Step> steps_;
};

}  // namespace sg::test
