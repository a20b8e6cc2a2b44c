#pragma once

#include <QString>

#include <functional>
#include <optional>

class QUrl;

// The legal texts that travel with the application: which version is current, whether the
// user accepted it, and opening one of the three documents in the desktop's text viewer.
namespace LegalDocuments {

enum class Document { license, privacy, thirdPartyNotices };

// A new version of the texts is published by changing this; everyone is asked again.
inline const QString currentVersion = QStringLiteral("2026-09-24");

QString resourceName(Document document);
// The text of a document as the application carries it; none when it is missing.
std::optional<QByteArray> text(Document document);

bool hasAcceptedCurrentVersion();
// Records the current version and the moment of acceptance.
void recordAcceptance();

// Opens the document with the desktop's viewer for plain text: the carried text is written
// to a file in the private temporary folder first. A missing document does nothing.
void open(Document document, const std::function<void(const QUrl&)>& openURL);

} // namespace LegalDocuments
