// vantu-test-textpad: a plain text window of another program, standing in for "the
// application the user types in" in the desktop tests and the run command's demonstration.
// It writes its whole text to the output file (atomically) at every change and can own the
// clipboard with given contents.
//
//   vantu-test-textpad --output FILE [--title TITLE] [--clipboard TYPE=FILE]...
//
// --clipboard puts one clipboard item carrying every TYPE with the bytes of its FILE, exactly,
// and keeps serving it while the program runs. "ready" is printed on standard output once the
// window has focus (and the clipboard is owned).
#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>

namespace {

bool writeText(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"output", "File that always holds the window's text.", "FILE"});
    parser.addOption({"title", "Window title.", "TITLE", "vantu test textpad"});
    parser.addOption({"clipboard", "Offer TYPE on the clipboard with the bytes of FILE.", "TYPE=FILE"});
    parser.process(app);
    const QString output = parser.value("output");
    if (output.isEmpty()) {
        std::fprintf(stderr, "vantu-test-textpad: --output FILE is required\n");
        return 2;
    }

    if (parser.isSet("clipboard")) {
        auto* mime = new QMimeData;
        for (const QString& offer : parser.values("clipboard")) {
            const qsizetype split = offer.indexOf('=');
            QFile file(offer.mid(split + 1));
            if (split <= 0 || !file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "vantu-test-textpad: cannot offer %s\n", qPrintable(offer));
                return 2;
            }
            mime->setData(offer.left(split), file.readAll());
        }
        QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    }

    QPlainTextEdit editor;
    editor.setWindowTitle(parser.value("title"));
    editor.setGeometry(0, 0, 800, 600);
    if (!writeText(output, QString()))
        return 2;
    QObject::connect(&editor, &QPlainTextEdit::textChanged, [&] { writeText(output, editor.toPlainText()); });
    editor.show();
    editor.activateWindow();
    editor.setFocus();

    // Ready once the window really has the keyboard focus.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (editor.isActiveWindow() && editor.hasFocus()) {
            poll.stop();
            std::printf("ready\n");
            std::fflush(stdout);
        } else {
            editor.activateWindow();
        }
    });
    poll.start(20);
    return app.exec();
}
