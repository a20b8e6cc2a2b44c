#pragma once

#include <QString>

// The texts of the status menu's two entries that change while the application runs.
namespace StatusMenuTitles {

// "Start-Stop Dictate (2x Ctrl)", with the trigger key as stored right now, named as PC
// keyboards label it; an absent or unknown stored key gives "Ctrl".
QString toggleTitle();

inline const QString accessibilityGranted = QStringLiteral("Accessibility granted ");
inline const QString grantAccessibility = QStringLiteral("Grant Accessibility");

} // namespace StatusMenuTitles
