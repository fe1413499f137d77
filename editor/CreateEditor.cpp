// The processor's panel, made here so that the processor needs to know nothing of the editor.

#include "TLEditor.h"

juce::AudioProcessorEditor* TL01Processor::createEditor()
{
    holdFonts();
    trace->mark ("editor: creating");
    auto* editor = new TLEditor (*this);
    trace->mark ("editor: created");
    return editor;
}
