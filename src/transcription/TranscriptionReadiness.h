#pragma once

#include "settings/TranscriptionModel.h"
#include "transcription/LocalASRServiceCalls.h"

#include <QObject>

#include <optional>

// Whether the selected model is prepared for dictation, and whether a dictation runs. Keeps the
// selected model warm ahead of use: a warm-up that fails is retried twice (after 5 and 10
// seconds) before the model counts as given up. Main thread only.
class TranscriptionReadiness : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    Q_PROPERTY(bool isWarming READ isWarming NOTIFY isWarmingChanged)
    Q_PROPERTY(
        bool dictationInProgress READ dictationInProgress WRITE setDictationInProgress NOTIFY dictationInProgressChanged)

public:
    static constexpr int maxRetries = 2;
    static constexpr double retryDelayStep = 5.0;

    // The process-wide record, made on first use.
    static TranscriptionReadiness& shared();

    explicit TranscriptionReadiness(QObject* parent = nullptr);

    // readyModel() is the model whose warm-up reached an outcome; isReady() that outcome. With
    // readyModel() equal to the selected model and isReady() false, the model is given up.
    bool isReady() const { return isReady_; }
    std::optional<TranscriptionModel> readyModel() const { return readyModel_; }
    bool isWarming() const { return isWarming_; }
    std::optional<TranscriptionModel> attemptedModel() const { return attemptedModel_; }
    int retryCount() const { return retryCount_; }

    // True while a recording runs or its text is on the way.
    bool dictationInProgress() const { return dictationInProgress_; }
    void setDictationInProgress(bool inProgress);

    // Warms the selected model unless it is known to be ready or a warm-up runs already.
    void beginWarmingIfNeeded();
    // Checks that the selected model is still prepared; never during a dictation.
    void keepWarm();

    // The speech service client this record warms the local models through (the real one
    // unless a test says otherwise).
    void setServiceCalls(LocalASRServiceCalls calls) { serviceCalls_ = std::move(calls); }

    // The engine and language a local model is warmed and used with.
    static ModelEngine engine(TranscriptionModel model);
    static std::optional<QString> languageCode(TranscriptionModel model);

signals:
    void isReadyChanged(bool isReady);
    void readyModelChanged();
    void isWarmingChanged(bool isWarming);
    void dictationInProgressChanged(bool inProgress);

private:
    void finishWarming(bool succeeded, TranscriptionModel model);
    void warmBuiltInRecognizer(TranscriptionModel model);
    void warmLocalModel(TranscriptionModel model);
    void handleWarmth(const ServiceWarmth& warmth, TranscriptionModel model);
    void setIsReady(bool ready);
    void setReadyModel(std::optional<TranscriptionModel> model);
    void setIsWarming(bool warming);

    bool isReady_ = false;
    std::optional<TranscriptionModel> readyModel_;
    bool isWarming_ = false;
    std::optional<TranscriptionModel> attemptedModel_;
    int retryCount_ = 0;
    bool dictationInProgress_ = false;
    LocalASRServiceCalls serviceCalls_ = LocalASRServiceCalls::live();
};
