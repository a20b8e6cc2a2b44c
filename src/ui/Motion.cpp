/*
 * Computes animated values on demand from elapsed time; nothing is stepped frame by frame. A
 * moving value keeps its two ends, a curve and a start time from the main queue's clock, and a
 * read turns the time since then into progress and blends between the ends. Reads use the held
 * moment while there is one, but starts take the queue's current time. The ticker changes no value
 * itself: it calls a frame function until nothing is animating.
 */
#include "ui/Motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace motion {

namespace {

// The settling time: until the envelope of the oscillation is below 0.1 % of the distance.
double springSettlingTime(double response, double damping)
{
    const double omega = 2 * std::numbers::pi / response;
    // The lower clamp keeps the settling time finite for a damping of zero. At critical damping
    // the decay carries an extra growing factor, hence the added half response: response 0.5 and
    // damping 1 give about 0.55 + 0.25 = 0.80 s.
    const double zeta = std::clamp(damping, 0.05, 1.0);
    return std::log(1000.0) / (zeta * omega) + (zeta >= 1.0 ? response * 0.5 : 0.0);
}

double springProgress(double response, double damping, double t)
{
    const double omega = 2 * std::numbers::pi / response;
    if (damping >= 1.0) {
        // Critically damped (over-damping is treated as critical: no view asks for it).
        return 1 - std::exp(-omega * t) * (1 + omega * t);
    }
    // Damping is below 1 here, so omegaD is above zero and can be divided by.
    const double zeta = std::max(damping, 0.0);
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega * t) * (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
}

// y of the cubic Bézier (0,0) (x1,y1) (x2,y2) (1,1) at the point whose x is `x`.
double cubicBezier(double x1, double y1, double x2, double y2, double x)
{
    auto bx = [&](double s) { return 3 * (1 - s) * (1 - s) * s * x1 + 3 * (1 - s) * s * s * x2 + s * s * s; };
    auto by = [&](double s) { return 3 * (1 - s) * (1 - s) * s * y1 + 3 * (1 - s) * s * s * y2 + s * s * s; };
    // Bisection for the parameter whose x matches; it relies on x rising with s, which holds for
    // control x values within 0 to 1.
    double lo = 0, hi = 1, s = x;
    for (int i = 0; i < 30; ++i) {
        s = (lo + hi) / 2;
        if (bx(s) < x)
            lo = s;
        else
            hi = s;
    }
    return by(s);
}

} // namespace

Curve Curve::spring(double response, double dampingFraction) { return Curve(Kind::spring, response, dampingFraction); }
Curve Curve::linear(double duration) { return Curve(Kind::linear, duration, 0); }
Curve Curve::easeIn(double duration) { return Curve(Kind::easeIn, duration, 0); }
Curve Curve::easeOut(double duration) { return Curve(Kind::easeOut, duration, 0); }
Curve Curve::easeInOut(double duration) { return Curve(Kind::easeInOut, duration, 0); }

double Curve::duration() const
{
    if (kind_ == Kind::spring)
        return response_ > 0 ? springSettlingTime(response_, damping_) : 0;
    return response_;
}

double Curve::progress(double t) const
{
    // These two returns also protect the division below: a curve of zero length has finished at
    // any t, so response_ is not zero past them.
    if (t <= 0)
        return duration() <= 0 ? 1 : 0;
    if (t >= duration())
        return 1;
    const double x = t / response_;
    switch (kind_) {
    case Kind::spring:
        return springProgress(response_, damping_, t);
    case Kind::linear:
        return x;
    case Kind::easeIn:
        return cubicBezier(0.42, 0, 1, 1, x);
    case Kind::easeOut:
        return cubicBezier(0, 0, 0.58, 1, x);
    case Kind::easeInOut:
        return cubicBezier(0.42, 0, 0.58, 1, x);
    }
    return 1;
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

namespace {
std::optional<double> heldTime;
// Where animated values are read: the held moment, else now.
double readingTime() { return heldTime ? *heldTime : platform::mainQueue().now(); }
} // namespace

// The earlier moment is saved and put back, so holds can nest as long as they end in reverse
// order.
HeldTime::HeldTime(double time) : previous_(heldTime) { heldTime = time; }

HeldTime::~HeldTime() { heldTime = previous_; }

void AnimatedValue::animateTo(double target, const Curve& curve)
{
    if (target == to_)
        return;
    // Read before the target, curve and start time are overwritten, so an interrupted move goes on
    // from where it is: a linear 0 to 1 turned back halfway starts from 0.5.
    from_ = value();
    to_ = target;
    curve_ = curve;
    start_ = platform::mainQueue().now();
}

void AnimatedValue::set(double value)
{
    from_ = to_ = value;
    curve_ = Curve::none();
}

double AnimatedValue::value() const
{
    if (from_ == to_)
        return to_;
    const double t = readingTime() - start_;
    if (curve_.isFinished(t))
        return to_;
    return lerp(from_, to_, curve_.progress(t));
}

bool AnimatedValue::isAnimating() const { return from_ != to_ && !curve_.isFinished(readingTime() - start_); }

void Oscillation::start()
{
    if (running_)
        return;
    running_ = true;
    start_ = platform::mainQueue().now();
}

double Oscillation::value() const
{
    if (!running_)
        return low_;
    const double half = curve_.duration();
    if (half <= 0)
        return high_;
    const double t = readingTime() - start_;
    // With ends 0 and 1 and a linear half-cycle of 1 s, t = 1.25 is cycle 1 with 0.25 s inside it,
    // so the value is on its way down at 0.75.
    const double cycles = std::floor(t / half);
    const double within = t - cycles * half;
    const double p = curve_.progress(within);
    // Even half-cycles go up, odd ones come back down.
    return static_cast<long long>(cycles) % 2 == 0 ? lerp(low_, high_, p) : lerp(high_, low_, p);
}

FrameTicker::FrameTicker(double framesPerSecond, std::function<bool()> isAnimating, std::function<void()> frame)
    : interval_(1.0 / framesPerSecond), isAnimating_(std::move(isAnimating)), frame_(std::move(frame))
{
}

void FrameTicker::start()
{
    if (timer_)
        return;
    // The callback holds a weak reference, so a tick that finds the ticker gone does nothing.
    timer_ = platform::mainQueue().every(interval_, [weak = self_.weak()] {
        if (auto* self = weak.get())
            self->tick();
    });
}

void FrameTicker::tick()
{
    frame_();
    // timer_ has to become null here, because start() returns early while it is set.
    if (!isAnimating_()) {
        // One last frame has shown the settled values; nothing moves until the next start().
        if (auto timer = std::exchange(timer_, nullptr))
            timer->invalidate();
    }
}

} // namespace motion
