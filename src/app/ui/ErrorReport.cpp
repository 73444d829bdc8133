#include "app/ui/ErrorReport.h"

#include <QGuiApplication>

namespace sg {

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.')) {
    return message + ".";
  }
  return message;
}

std::string ApplicationTitle() { return QGuiApplication::applicationDisplayName().toStdString(); }

void SetApplicationTitle(const std::string& title) {
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(title));
}

}  // namespace sg
