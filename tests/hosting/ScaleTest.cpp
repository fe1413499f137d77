#include "HostedTest.h"
#include "Screen.h"

#include <cstdlib>
#include <functional>
#include <iostream>
#include <set>
#include <utility>

using builtplugins::Format;

namespace
{
// The panel's fixed size, in its own pixels, and the host's scale.
constexpr int kWidth = 860;
constexpr int kHeight = 404;
constexpr int kScale = 2;

// Channel levels within which two pictures count as the same pixel.
constexpr int kSameTolerance = 4;

using HostScale = HostedTest;

int countDiffering (const juce::Image& a, const juce::Image& b, int tolerance)
{
    const auto near = [tolerance] (juce::uint8 x, juce::uint8 y) { return std::abs (x - y) <= tolerance; };
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            count +=
                near (p.getRed(), q.getRed()) && near (p.getGreen(), q.getGreen()) && near (p.getBlue(), q.getBlue()) ? 0 : 1;
        }
    return count;
}

// The panel's face shows, all over the window: hundreds of colours, where the cover that hides the
// panel until its fonts are warm is one colour, and hardly any of the black that the host's window
// shows where the plug-in has not drawn yet.
bool showsFace (const juce::Image& picture)
{
    constexpr size_t kFaceColours = 200;
    std::set<juce::uint32> colours;
    int black = 0, seen = 0;
    for (int y = 0; y < picture.getHeight(); y += 2)
        for (int x = 0; x < picture.getWidth(); x += 2)
        {
            const auto c = picture.getPixelAt (x, y);
            colours.insert (c.getARGB());
            black += c.getRed() == 0 && c.getGreen() == 0 && c.getBlue() == 0 ? 1 : 0;
            ++seen;
        }
    return colours.size() >= kFaceColours && black * 100 < seen;
}

// The picture shrunk by the factor, each pixel the mean of the square it stands for: a panel
// drawn at twice the pixels, shrunk, is the panel drawn at its own size but for the blending
// along edges.
juce::Image shrunk (const juce::Image& picture, int factor)
{
    juce::Image small (juce::Image::RGB, picture.getWidth() / factor, picture.getHeight() / factor, false);
    for (int y = 0; y < small.getHeight(); ++y)
        for (int x = 0; x < small.getWidth(); ++x)
        {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx)
                {
                    const auto c = picture.getPixelAt (x * factor + dx, y * factor + dy);
                    r += c.getRed();
                    g += c.getGreen();
                    b += c.getBlue();
                }
            const auto mean = [factor] (int sum) {
                return static_cast<juce::uint8> ((sum + factor * factor / 2) / (factor * factor));
            };
            small.setPixelAt (x, y, juce::Colour (mean (r), mean (g), mean (b)));
        }
    return small;
}

// The picture stretched by the factor, smoothly, as a window system stretches the window of an
// application that knows nothing of the scale.
juce::Image stretched (const juce::Image& picture, int factor)
{
    juce::Image big (juce::Image::RGB, picture.getWidth() * factor, picture.getHeight() * factor, true);
    juce::Graphics g (big);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (picture, juce::AffineTransform::scale (static_cast<float> (factor)));
    return big;
}

// The two pictures a failed comparison was between, written beside the test for whoever reads the
// failure; returns where they are.
std::string keep (const juce::Image& shown, const juce::Image& single)
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    for (const auto& [name, picture] :
         { std::pair { "host-scale-shown.png", &shown }, std::pair { "host-scale-single.png", &single } })
    {
        const auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (*picture, out);
    }
    return "the pictures are host-scale-shown.png and host-scale-single.png in " + folder.getFullPathName().toStdString();
}

} // namespace

// On a screen of scale 2 a host tells the plug-in so, as the framework's host does when its
// editor's scale is set: VST3 through the view's content scale (setContentScaleFactor), LV2
// through the scale factor option. The panel keeps its layout and takes twice the pixels each
// way, drawn at that size: shrunk back, it is the panel at its own size, and it has the sharp
// edges that the panel at its own size, stretched, lacks.
TEST_P (HostScale, PanelDrawsSharpAtTwiceThePixels)
{
    const ScreenReader screen;
    ASSERT_TRUE (screen.isOpen()) << "no display of 24-bit colour: the test runs on a private one (scripts/on-own-display.sh)";

    auto& instance = plugin->instance();
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (20, 20);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // The host's window at that size showing the panel as wanted, the same in two reads running
    // (the plug-in draws in its own time); what it shows is left in `shown`. The host itself runs
    // at scale 1, so its window's bounds are the screen's pixels.
    juce::Image shown;
    const auto showsPanel = [&] (int width, int height, const std::function<bool (const juce::Image&)>& wanted) {
        shown = {};
        return hostprocess::pumpUntil (
            [&] {
                if (editor->getWidth() != width || editor->getHeight() != height)
                    return false;
                const auto previous = std::exchange (shown, screen.read (editor->getScreenBounds()));
                return shown.isValid() && previous.isValid() && showsFace (shown) && countDiffering (shown, previous, 0) == 0
                       && wanted (shown);
            },
            60000);
    };
    const auto windowSize = [&] { return juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()); };

    ASSERT_TRUE (showsPanel (kWidth, kHeight, [] (const juce::Image&) { return true; }))
        << "the panel never showed at its own size; the window is " << windowSize();
    const auto single = shown;

    editor->setScaleFactor (static_cast<float> (kScale));

    // Blending along edges moves a shrunk pixel by a few levels, a shifted or resized layout by
    // far more, and everywhere.
    constexpr int kLayoutTolerance = 24;
    int layoutOff = 0;
    ASSERT_TRUE (showsPanel (kWidth * kScale, kHeight * kScale,
                             [&] (const juce::Image& picture) {
                                 layoutOff = countDiffering (shrunk (picture, kScale), single, kLayoutTolerance);
                                 return layoutOff <= kWidth * kHeight / 100;
                             }))
        << "the panel never showed doubled; the window is " << windowSize() << ", and " << layoutOff
        << " pixels of the last picture shrunk differ from the panel at its own size; " << keep (shown, single);

    const int total = shown.getWidth() * shown.getHeight();
    const int fromStretched = countDiffering (shown, stretched (single, kScale), kSameTolerance);
    const auto figures = juce::String (layoutOff) + " of " + juce::String (kWidth * kHeight)
                         + " pixels of the doubled panel shrunk differ from the panel at its own size; "
                         + juce::String (fromStretched) + " of " + juce::String (total)
                         + " of it from the panel at its own size stretched";
    std::cout << figures << "\n";
    EXPECT_GE (fromStretched, total / 50) << figures;

    editor.reset();
    EXPECT_EQ (instance.getActiveEditor(), nullptr);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostScale, ::testing::Values (Format::vst3, Format::lv2), formatCaseName);
