#include "Knob.h"

namespace norlui
{
void Knob::mouseEnter (const juce::MouseEvent& e)
{
    Slider::mouseEnter (e);
    repaint();
}

void Knob::mouseExit (const juce::MouseEvent& e)
{
    Slider::mouseExit (e);
    repaint();
}
} // namespace norlui
