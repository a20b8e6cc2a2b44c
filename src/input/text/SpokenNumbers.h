#pragma once

#include <QString>

// Writes spoken numbers as digits where a person typing would, and leaves them as words
// elsewhere:
//   amounts   "one thousand five hundred dollars" -> "$1,500", "twenty percent" -> "20%"
//   times     "three thirty pm" -> "3:30 pm", "seven o'clock" -> "7 o'clock"
//   years     "nineteen eighty four" -> "1984", "twenty twenty six" -> "2026"
//   decimals  "two point five" -> "2.5"
//   counts    over ten as digits ("twenty one people" -> "21 people"), ten and under as words
//             ("one of them", "three apples"); separators from five digits on ("12,000")
// Ordinals ("twenty first") stay words.
class SpokenNumbers {
public:
    SpokenNumbers() = delete;

    static QString apply(const QString& text);
};
