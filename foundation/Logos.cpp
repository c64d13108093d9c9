#include "foundation/Logos.h"

#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Theme.h"
#include "platform/JobThread.h"

#include <atomic>

namespace theme
{
namespace
{
// The thread of the logo jobs. Built on first use and joined at the end of the program,
// when the jobs that have not started are dropped.
struct LogoThread
{
    ~LogoThread() { closing = true; }
    std::atomic<bool> closing{ false };
    kvo::JobThread thread{ "ZI KARVELO logo" };
};

LogoThread& logoThread()
{
    static LogoThread t;
    return t;
}

// What customLogo() gives, on the message thread only.
struct CustomLogo
{
    juce::String path; // the preference this picture (or the decode under way) is for
    juce::Image image;
    bool pending = false;    // its decode has not answered yet
    juce::uint32 decode = 0; // counts the decodes asked for: an older one's answer is dropped
    juce::ListenerList<CustomLogoWatch> watches;
};

CustomLogo& current()
{
    static CustomLogo c;
    return c;
}

void tellWatches()
{
    current().watches.call (
        [] (CustomLogoWatch& w)
        {
            if (w.onDecoded)
                w.onDecoded();
        });
}
} // namespace

juce::Image customLogo()
{
    auto& c = current();
    const auto& wanted = prefs().customLogo;
    if (wanted == c.path)
        return c.image;

    c.path = wanted;
    c.image = {};
    c.pending = false;
    const auto decode = ++c.decode;
    if (wanted.isEmpty() || !juce::File::isAbsolutePath (wanted))
        return {};

    // A large picture takes a second or more to decode: the window shows the logo once it is ready.
    c.pending = true;
    postLogoJob (
        [file = juce::File (wanted), decode]
        {
            auto image = loadLogoFile (file);
            juce::MessageManager::callAsync (
                [image = std::move (image), decode]
                {
                    auto& now = current();
                    if (now.decode != decode)
                        return; // the preference moved on meanwhile
                    now.image = image;
                    now.pending = false;
                    tellWatches();
                });
        });
    return {};
}

bool customLogoPending()
{
    customLogo();
    return current().pending;
}

void adoptCustomLogo (const juce::String& path, const juce::Image& image)
{
    auto& c = current();
    c.path = path;
    c.image = image;
    c.pending = false;
    ++c.decode;
    tellWatches();
}

CustomLogoWatch::CustomLogoWatch (std::function<void()> f) : onDecoded (std::move (f))
{
    current().watches.add (this);
}

CustomLogoWatch::~CustomLogoWatch()
{
    current().watches.remove (this);
}

void postLogoJob (std::function<void()> job)
{
    auto& t = logoThread();
    t.thread.post (
        [closing = &t.closing, job = std::move (job)]
        {
            if (!closing->load())
                job();
        });
}

bool waitForLogoJobs (int timeoutMs)
{
    return logoThread().thread.waitUntilIdle (timeoutMs);
}

juce::Image velmoraLogo()
{
    // Drawn once in place of an embedded picture; the platter paints it every 16 ms. The
    // art carries no lettering: the platter writes the program's name, the times and the
    // pitch over its middle, and the picture turns with the record, so everything within
    // velmoraQuietRadius of the centre (all that ever passes under that text) stays one
    // calm, dark field, and the brand's colours live in the rings outside it.
    static const juce::Image img = []
    {
        constexpr float side = (float) velmoraSide;
        juce::Image im (juce::Image::RGB, velmoraSide, velmoraSide, true);
        juce::Graphics g (im);
        const juce::Point<float> c (side / 2.0f, side / 2.0f);
        auto disc = [&c] (float r) { return juce::Rectangle<float> (c.x - r, c.y - r, 2.0f * r, 2.0f * r); };

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a0f4a), c.x, c.y, juce::Colour (0xff08091a), 0.0f, 0.0f, true));
        g.fillAll();

        const juce::Colour rings[] = { mint, orange, red, violet };
        for (int i = 0; i < 4; ++i)
        {
            const float r = 276.0f - (float) i * 17.0f;
            g.setColour (rings[i].withAlpha (0.85f));
            g.drawEllipse (disc (r), 8.0f);
        }

        // Confetti: a ring of dots in the brand's four colours.
        constexpr int dots = 28;
        for (int i = 0; i < dots; ++i)
        {
            const float a = juce::MathConstants<float>::twoPi * (float) i / (float) dots;
            const auto p = c.getPointOnCircumference (velmoraQuietRadius + 13.0f, a);
            g.setColour (rings[i % 4]);
            g.fillEllipse (p.x - 4.0f, p.y - 4.0f, 8.0f, 8.0f);
        }

        g.setColour (juce::Colour (0xff17123a));
        g.fillEllipse (disc (velmoraQuietRadius));
        g.setColour (violet.withAlpha (0.7f));
        g.drawEllipse (disc (velmoraQuietRadius), 3.0f);
        return im;
    }();
    return img;
}
} // namespace theme

namespace logo
{
void drawBvSymbol (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour background, juce::Colour foreground)
{
    const float side = juce::jmin (area.getWidth(), area.getHeight());
    const auto square = juce::Rectangle<float> (side, side).withCentre (area.getCentre());
    const float u = side / 120.0f;
    auto at = [&square, u] (float a, float b) { return juce::Point<float> (square.getX() + a * u, square.getY() + b * u); };

    g.setColour (background);
    g.fillRoundedRectangle (square, 28.0f * u);
    g.setColour (foreground);

    auto bar = [&] (float a, float b, float w, float h, float degrees)
    {
        juce::Path p;
        p.addRoundedRectangle (at (a, b).x, at (a, b).y, w * u, h * u, 2.0f * u);
        if (degrees != 0.0f)
            p.applyTransform (juce::AffineTransform::rotation (juce::degreesToRadians (degrees), at (a + w / 2.0f, b + h / 2.0f).x,
                                                               at (a + w / 2.0f, b + h / 2.0f).y));
        g.fillPath (p);
    };
    auto triangle = [&] (juce::Point<float> p1, juce::Point<float> p2, juce::Point<float> p3)
    {
        juce::Path p;
        p.addTriangle (at (p1.x, p1.y), at (p2.x, p2.y), at (p3.x, p3.y));
        g.fillPath (p);
    };

    // "B": a stem, three arms and two bowls.
    bar (16.0f, 24.0f, 12.0f, 72.0f, 0.0f);
    bar (16.0f, 24.0f, 38.0f, 12.0f, 0.0f);
    bar (16.0f, 54.0f, 38.0f, 12.0f, 0.0f);
    bar (16.0f, 84.0f, 42.0f, 12.0f, 0.0f);
    triangle ({ 52.0f, 24.0f }, { 64.0f, 45.0f }, { 52.0f, 66.0f });
    triangle ({ 56.0f, 54.0f }, { 69.0f, 75.0f }, { 56.0f, 96.0f });
    // "V": two slanted strokes meeting at the baseline.
    bar (74.0f, 24.0f, 12.0f, 72.0f, -16.0f);
    bar (93.0f, 24.0f, 12.0f, 72.0f, 16.0f);
}

void drawDisc (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float u = area.getWidth() / 200.0f;
    auto box = [&area, u] (float a, float b, float size) { return juce::Rectangle<float> (area.getX() + a * u, area.getY() + b * u, size * u, size * u); };

    g.setColour (juce::Colour (0xff151834));
    g.fillEllipse (box (12.0f, 12.0f, 176.0f));
    g.setColour (theme::line);
    g.drawEllipse (box (12.0f, 12.0f, 176.0f), 2.0f * u);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
    for (float inset : { 22.0f, 30.0f, 38.0f, 46.0f, 54.0f })
        g.drawEllipse (box (inset, inset, 200.0f - 2.0f * inset), 1.5f * u);

    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path label;
        label.addEllipse (box (67.0f, 67.0f, 66.0f));
        g.reduceClipRegion (label);
        const float top = area.getY() + 67.0f * u, height = 66.0f * u;
        g.setColour (theme::blue);
        g.fillRect (juce::Rectangle<float> (area.getX() + 67.0f * u, top, 22.0f * u + 0.5f, height));
        g.setColour (juce::Colours::white);
        g.fillRect (juce::Rectangle<float> (area.getX() + 89.0f * u, top, 22.0f * u + 0.5f, height));
        g.setColour (theme::red);
        g.fillRect (juce::Rectangle<float> (area.getX() + 111.0f * u, top, 22.0f * u, height));
    }

    g.setColour (theme::bg0);
    g.fillEllipse (box (95.5f, 95.5f, 9.0f));

    auto arc = [&g, &area, u] (float r, float a0, float a1, juce::Colour colour, float t)
    {
        juce::Path p;
        p.addCentredArc (area.getX() + 100.0f * u, area.getY() + 100.0f * u, r * u, r * u, 0.0f, juce::degreesToRadians (a0),
                         juce::degreesToRadians (a1), true);
        g.setColour (colour);
        g.strokePath (p, juce::PathStrokeType (t * u, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    arc (96.0f, 0.0f, 70.0f, theme::red, 9.0f);
    arc (84.0f, 15.0f, 62.0f, juce::Colours::white.withAlpha ((juce::uint8) 0xe6), 5.0f);
    arc (96.0f, 82.0f, 102.0f, theme::blue, 9.0f);
}
} // namespace logo
