/*
 * Parses XML text with expat and keeps the document element, its attributes and the name and
 * attributes of at most its first 16 direct children, without their descendants. The handlers
 * share a Reader through the parser's user data: startElement tracks nesting depth and builds
 * elements, endElement undoes the depth step. The whole text is parsed in one call, and a result
 * is returned only when it is well-formed.
 */
#include "presets/RootElementParser.h"

#include <expat.h>

#include <limits>

namespace
{
// State shared by the handlers: the element being built, the number of open elements and the
// number of direct children seen.
struct Reader
{
    std::unique_ptr<juce::XmlElement> root;
    int depth = 0;
    int children = 0;
};

// Appending walks the children, so a hostile document's thousands of them are not all kept.
constexpr int maxChildren = 16;

void XMLCALL startElement(void* userData, const XML_Char* name, const XML_Char** attributes)
{
    auto& reader = *static_cast<Reader*>(userData);
    // `depth` is this element's level (0 for the root, 1 for a child). The counter rises even for
    // a skipped element so that endElement's decrement stays balanced. For example, the 17th child
    // finds `children` at 16 and is passed over.
    const int depth = reader.depth++;
    if (depth > 1 || (depth == 1 && reader.children++ >= maxChildren))
        return;
    auto element = std::make_unique<juce::XmlElement>(juce::String::fromUTF8(name));
    // Expat hands attributes as a null-terminated list of name/value pairs.
    for (int i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
        element->setAttribute(juce::String::fromUTF8(attributes[i]),
                              juce::String::fromUTF8(attributes[i + 1]));
    if (depth == 0)
        reader.root = std::move(element);
    else
        reader.root->addChildElement(element.release());
}

void XMLCALL endElement(void* userData, const XML_Char*)
{
    --static_cast<Reader*>(userData)->depth;
}

// An entity declared outside the document is never read.
int XMLCALL refuseExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                 const XML_Char*)
{
    return XML_STATUS_ERROR;
}
} // namespace

std::unique_ptr<juce::XmlElement> RootElementParser::parse(const juce::String& text)
{
    // The text is handed over as UTF-8, whatever encoding its declaration names.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr)
        return nullptr;
    Reader reader;
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, startElement, endElement);
    XML_SetExternalEntityRefHandler(parser, refuseExternalEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

    const char* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    // XML_Parse takes an int length, so a text longer than INT_MAX bytes is refused unparsed.
    // XML_TRUE marks this one buffer as the whole document.
    const bool wellFormed = size <= size_t(std::numeric_limits<int>::max()) &&
                            XML_Parse(parser, bytes, int(size), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!wellFormed)
        return nullptr;
    return std::move(reader.root);
}
