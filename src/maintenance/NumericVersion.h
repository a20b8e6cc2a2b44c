#pragma once

#include <QString>

// Compares version strings the way people read them: runs of digits by their numeric value
// (10 after 9, 1.10 after 1.9), everything else character by character. Negative, zero or
// positive like strcmp.
int compareVersionsNumerically(const QString& a, const QString& b);
