#pragma once

#include "platform/MainQueue.h"
#include "platform/WeakSelf.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// The one place where views get their timing curves: springs described by a response (the
// period of the undamped oscillation, seconds) and a damping fraction (1 = critically damped),
// and the ease curves (cubic Béziers of the usual ease-in / ease-out / ease-in-out shapes).
// Time is the main queue's clock, so views animate on the virtual clock in tests.
namespace motion {

class Curve {
public:
    enum class Kind { spring, linear, easeIn, easeOut, easeInOut };

    static Curve spring(double response, double dampingFraction);
    static Curve linear(double duration);
    static Curve easeIn(double duration);
    static Curve easeOut(double duration);
    static Curve easeInOut(double duration);
    // No animation: the value jumps.
    static Curve none() { return linear(0); }

    Kind kind() const { return kind_; }
    // The ease curves' length; a spring's settling time.
    double duration() const;
    // Progress from 0 to 1 at `t` seconds since the start (a spring may overshoot 1).
    double progress(double t) const;
    bool isFinished(double t) const { return t >= duration(); }

    double response() const { return response_; }
    double dampingFraction() const { return damping_; }

private:
    Curve(Kind kind, double a, double b) : kind_(kind), response_(a), damping_(b) {}
    Kind kind_;
    double response_; // spring response, or the ease duration
    double damping_;
};

// A number that moves to its targets along a curve; read it at any time with value().
class AnimatedValue {
public:
    explicit AnimatedValue(double initial = 0) : from_(initial), to_(initial) {}

    // Starts moving from where the value is now; the same target again changes nothing.
    void animateTo(double target, const Curve& curve);
    void set(double value);

    double value() const;
    double target() const { return to_; }
    bool isAnimating() const;

private:
    double from_;
    double to_;
    double start_ = 0;
    Curve curve_ = Curve::none();
};

// A value that swings between two ends for ever along an ease curve, reversing at each end
// (start, then end, then start, ...), beginning when started.
class Oscillation {
public:
    Oscillation(double low, double high, Curve halfCycle) : low_(low), high_(high), curve_(halfCycle) {}
    void start();
    void stop() { running_ = false; }
    bool isRunning() const { return running_; }
    double value() const;

private:
    double low_;
    double high_;
    Curve curve_;
    double start_ = 0;
    bool running_ = false;
};

// Calls `frame` at a fixed rate on the main queue while `isAnimating` answers true; start()
// again when something new begins to move. The views repaint from it.
class FrameTicker {
public:
    FrameTicker(double framesPerSecond, std::function<bool()> isAnimating, std::function<void()> frame);
    void start();
    bool isRunning() const { return timer_ != nullptr; }

private:
    void tick();
    double interval_;
    std::function<bool()> isAnimating_;
    std::function<void()> frame_;
    std::shared_ptr<platform::RepeatingTimer> timer_;
    platform::WeakSelf<FrameTicker> self_{this};
};

double lerp(double a, double b, double t);

// While one lives, every animated value is read as it was at `time` (main thread only): a
// view can draw again between its frames exactly what its last frame drew.
class HeldTime {
public:
    explicit HeldTime(double time);
    ~HeldTime();
    HeldTime(const HeldTime&) = delete;
    HeldTime& operator=(const HeldTime&) = delete;

private:
    std::optional<double> previous_;
};

} // namespace motion
