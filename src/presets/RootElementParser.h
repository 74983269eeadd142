#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reads the document element of an XML text: its name and attributes, for documents whose content
// is their attributes (presets and the processor's state), and the name and attributes of each of
// its child elements (the hosted instrument is one). Any well-formed document is accepted:
// a declaration, comments, processing instructions, a DOCTYPE with internal entities, child
// elements and text are allowed and passed over. External entities are never loaded.
//
// Parsed with expat, which is iterative and guards against entity expansion attacks, since the
// framework's parser recurses once per nesting level and never returns on some processing
// instructions.
class RootElementParser
{
  public:
    // The document element with its first 16 children but without theirs; null when the text is
    // not well-formed XML.
    static std::unique_ptr<juce::XmlElement> parse(const juce::String& text);
};
