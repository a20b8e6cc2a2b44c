#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QUrl;
class QVBoxLayout;
class HoverButton;
namespace platform {
class RepeatingTimer;
}

// The content of the first-run Setup window: Welcome (accept the legal texts, download the
// models or later), Downloading (progress and the job's status line) and Done, chosen only
// from the setup job's published state. The view starts the job and watches it; it never
// downloads anything itself.
class SetupView : public QWidget {
    Q_OBJECT
public:
    // The setup and reset job as the view sees it.
    struct Job {
        std::function<bool()> didSucceed;
        std::function<bool()> isResetting;
        std::function<QString()> statusText;
        // Calls `changed` on the main thread whenever the three above change, while `context` lives.
        std::function<void(QObject* context, std::function<void()> changed)> observe;
        // Starts the job (nothing while one runs).
        std::function<void()> start;
        // Bytes of model files on disk; walks the folder, so it is called off the main thread.
        std::function<qint64()> downloadedBytes;
    };
    enum class Screen { welcome, downloading, done };

    SetupView(std::function<void()> onClose, Job job, std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);
    ~SetupView() override;

    Screen screen() const { return screen_; }
    // The progress bar's value, none while it is indeterminate.
    std::optional<double> progress() const;
    qint64 downloadedBytes() const { return downloadedBytes_; }
    // The main button of the screen (Download / Try Again, Start Dictating), none on Downloading.
    HoverButton* defaultButton() const { return defaultButton_; }
    HoverButton* secondaryButton() const { return secondaryButton_; }
    QLabel* legalLine() const { return legalLine_; }
    QStringList texts() const;

    // The bar's value for a byte count: none below 1 byte, else min(bytes / 3 GB, 0.99).
    static std::optional<double> progressFor(qint64 bytes);
    // The link handler of the legal line.
    void activateLegalLink(const QString& link);

    static constexpr int viewWidth = 360;
    static constexpr double fullDownloadBytes = 3'000'000'000.0;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void colourLegalLine();
    void sample();
    void updateTick();

    std::function<void()> onClose_;
    Job job_;
    std::function<void(const QUrl&)> openURL_;
    Screen screen_ = Screen::welcome;
    qint64 downloadedBytes_ = 0;
    bool sampling_ = false;
    QVBoxLayout* layout_ = nullptr;
    QWidget* page_ = nullptr;
    class SetupIcon* icon_ = nullptr;
    class ProgressLine* bar_ = nullptr;
    HoverButton* defaultButton_ = nullptr;
    HoverButton* secondaryButton_ = nullptr;
    QLabel* legalLine_ = nullptr;
    std::shared_ptr<platform::RepeatingTimer> tick_;
};
