#pragma once

#include "settings/TranscriptionModel.h"
#include "ui/Motion.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <memory>

class HoverPillButton;
class MenuRow;
class MonoSwitchRow;
class MonoText;
class DictationSession;
class QLabel;
class QVBoxLayout;
class ResetStatusView;
class StartAtLoginRow;
namespace platform {
class RepeatingTimer;
}

// The content of the Settings window: the record button, then every setting in rounded
// sections — key, language and model; the five switches; the result card's closing and
// Accessibility; and, unfolding under "Advanced", how dictated words are written out, the
// appearance and the reset. Binds the stored settings directly, shows when the selected local
// model cannot be reached, polls Accessibility every 2 s and reports its column's height so
// the window fits it.
class PreferencesView : public QWidget {
    Q_OBJECT
public:
    // The setup and reset job, as the view sees it: its published state, a way to follow its
    // changes, and the confirmed reset.
    struct ResetJob {
        std::function<bool()> isResetting;
        std::function<QString()> statusText;
        // Calls `changed` on the main thread whenever isResetting or statusText change, for
        // as long as `context` lives.
        std::function<void(QObject* context, std::function<void()> changed)> observe;
        std::function<void()> confirmAndReset;
    };

    PreferencesView(DictationSession* overlay, std::function<void(double)> onHeightChange, ResetJob resetJob,
                    QWidget* parent = nullptr);
    ~PreferencesView() override;

    // The label of a model in the model menu, for the stored language and what is on disk.
    QString modelLabel(const TranscriptionModel& model) const;
    bool isModelSelectable(const TranscriptionModel& model) const;
    // Whether the note that the selected local model cannot be reached shows.
    static bool unreachableNoteApplies(const TranscriptionModel& stored, std::optional<TranscriptionModel> readyModel,
                                       bool isReady);

    // Parts for tests.
    MenuRow* keyRow() const { return keyRow_; }
    MenuRow* languageRow() const { return languageRow_; }
    MenuRow* modelRow() const { return modelRow_; }
    MenuRow* closeRow() const { return closeRow_; }
    MonoSwitchRow* switchRow(const QString& key) const;
    bool showsUnreachableNote() const;
    QString unreachableNote() const;
    bool accessibilityGranted() const { return accessibilityGranted_; }
    HoverPillButton* grantAccessButton() const { return grantAccess_; }
    QWidget* advancedButton() const { return advancedButton_; }
    bool isAdvancedOpen() const { return advancedOpen_; }
    double chevronRotation() const { return chevron_.value(); }
    // The height the advanced settings take in their section now (0 while folded).
    int advancedHeight() const;
    HoverPillButton* resetButton() const { return resetButton_; }
    // None where the desktop's shortcuts cannot be added to.
    HoverPillButton* addShortcutButton() const { return addShortcut_; }
    ResetStatusView* resetStatus() const { return resetStatus_; }
    QWidget* column() const { return column_; }

    static constexpr int columnWidth = 380;
    static constexpr double accessibilityPollInterval = 2.0;
    static constexpr double advancedDuration = 0.28;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

public:
    QSize sizeHint() const override;

private:
    void build();
    void refresh();
    void colourGranted();
    void rebuildMenus();
    void pickLanguage(const QString& raw);
    void pickModel(const TranscriptionModel& model);
    void setAdvancedOpen(bool open);
    void showAdvancedFrame();
    void placeColumn();
    int columnHeight() const;
    void pollAccessibility();
    void reportHeight();

    QPointer<DictationSession> overlay_;
    std::function<void(double)> onHeightChange_;
    ResetJob resetJob_;
    QWidget* column_ = nullptr;
    MenuRow* keyRow_ = nullptr;
    MenuRow* languageRow_ = nullptr;
    MenuRow* modelRow_ = nullptr;
    MenuRow* closeRow_ = nullptr;
    MonoText* unreachable_ = nullptr;
    QWidget* unreachableBox_ = nullptr;
    std::vector<std::pair<QString, MonoSwitchRow*>> switches_;
    // Where the desktop offers a start at login.
    StartAtLoginRow* startAtLogin_ = nullptr;
    QLabel* granted_ = nullptr;
    HoverPillButton* grantAccess_ = nullptr;
    QWidget* advancedButton_ = nullptr;
    QWidget* advancedContent_ = nullptr;
    class AdvancedReveal* advancedReveal_ = nullptr;
    HoverPillButton* resetButton_ = nullptr;
    HoverPillButton* addShortcut_ = nullptr;
    ResetStatusView* resetStatus_ = nullptr;
    bool advancedOpen_ = false;
    bool showingStoredValues_ = false;
    motion::AnimatedValue chevron_{0};
    motion::AnimatedValue advancedFade_{0};
    std::unique_ptr<motion::FrameTicker> ticker_;
    bool appeared_ = false;
    bool accessibilityGranted_ = false;
    QStringList availableLocales_;
    int lastReportedHeight_ = -1;
    std::shared_ptr<platform::RepeatingTimer> accessibilityPoll_;
};
