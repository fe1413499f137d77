#include "EditorRig.h"

using namespace editortest;

namespace
{
class Repaint : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // Only the test ticks, so that it sees every tick's repaints.
        window->editor->stopTimer();
        // Past the ticks that follow the reveal, which draw what they first see.
        for (int i = 0; i < 3; ++i)
            window->tick();
    }

    void feedMeters (float in, float left, float right)
    {
        processor.peakIn = in;
        processor.peakOutL = left;
        processor.peakOutR = right;
    }

    juce::Image fullPaint() const
    {
        juce::Image image (juce::Image::ARGB, window->editor->getWidth(), window->editor->getHeight(), true,
                           juce::SoftwareImageType());
        juce::Graphics g (image);
        window->editor->paintEntireComponent (g, true);
        return image;
    }

    /** Where two pictures differ: empty when they are the same. */
    static juce::Rectangle<int> difference (const juce::Image& a, const juce::Image& b)
    {
        juce::Rectangle<int> differ;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    differ = differ.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : differ.getUnion ({ x, y, 1, 1 });
        return differ;
    }
};
} // namespace

// An open panel with nothing changing draws nothing, and is opaque, so that what it does draw never
// makes the window behind it draw too.
TEST_F (Repaint, AnIdlePanelDrawsNothing)
{
    EXPECT_TRUE (window->editor->isOpaque());

    for (int i = 0; i < 40; ++i)
    {
        window->tick();
        ASSERT_TRUE (probe().tickRepaints().isEmpty())
            << "tick " << i << " repainted " << probe().tickRepaints().getBounds().toString();
    }
}

// A bar's change repaints the meter alone, a program change the keys whose lamps changed.
TEST_F (Repaint, ATickRepaintsOnlyWhatChanged)
{
    feedMeters (0.0f, 0.5f, 0.0f);
    window->tick();
    EXPECT_EQ (probe().tickRepaints().getNumRectangles(), 1);
    EXPECT_EQ (probe().tickRepaints().getBounds(), probe().meterWindow().expanded (2.0f).getSmallestIntegerContainer());

    // A level that lights the same segments draws nothing.
    feedMeters (0.0f, 0.5f, 0.0f);
    window->tick();
    EXPECT_TRUE (probe().tickRepaints().isEmpty());

    hostSet (processor, "program", 2.0f);
    OpenEditor::settle();
    window->tick();
    for (const int program : { 0, 2 })
        EXPECT_TRUE (probe().tickRepaints().containsRectangle (probe().programKey (program).getBounds())) << "key " << program;
}

// What the ticks repaint, painted over the last picture as the window system does, gives the
// picture a full paint gives: level and hold rising, holding, falling, and out of range, and the
// display following a knob that the host moves (the knob repaints itself).
TEST_F (Repaint, TheRepaintedAreasKeepThePictureExact)
{
    auto onScreen = fullPaint();
    juce::Random random (11);
    auto& mix = probe().knob ("mix");

    for (int i = 0; i < 150; ++i)
    {
        SCOPED_TRACE (i);
        if (i < 40)
            feedMeters (random.nextFloat(), random.nextFloat() * 1.4f, random.nextFloat() * 0.2f);
        else if (i < 60)
            feedMeters (0.9f, 1.0f, std::numeric_limits<float>::quiet_NaN());
        else
            feedMeters (0.0f, 0.0f, i % 37 == 0 ? 0.7f : 0.0f); // silence: levels fall, holds hold, then fall

        juce::RectangleList<int> repainted;
        if (i % 15 == 7)
        {
            hostSet (processor, "mix",
                     static_cast<float> (mix.getMinimum() + random.nextDouble() * (mix.getMaximum() - mix.getMinimum())));
            OpenEditor::settle();
            repainted.add (mix.getBoundsInParent());
        }

        window->tick();
        repainted.add (probe().tickRepaints());
        if (! repainted.isEmpty())
        {
            juce::Graphics g (onScreen);
            g.reduceClipRegion (repainted);
            window->editor->paintEntireComponent (g, true);
        }
        ASSERT_EQ (difference (onScreen, fullPaint()).toString(), juce::Rectangle<int>().toString())
            << "repainted " << probe().tickRepaints().getBounds().toString();
    }
}
