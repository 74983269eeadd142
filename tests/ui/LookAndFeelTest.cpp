/*
 * Tests for the shared look and feel: its lifetime as JUCE's default, its substitution of the
 * embedded typeface for every font, and the pixels it draws for buttons, toggles and ring knobs.
 * Drawing is checked either through `drawInto` or through component snapshots, sampled at chosen
 * pixels and compared with `near`. Placement is checked through the tooltip bounds and through the
 * ring knob name's area and font, using plain geometry. The last test loads the embedded font data
 * with FreeType and looks up every character of the editor's own texts in it.
 */
#include "ui/ConversionPanel.h"
#include "ui/MidiPanel.h"
#include "ui/PresetPopUp.h"
#include "ui/PresetSelector.h"
#include "ui/ludra_lookandfeel.h"

#include "EditorFixture.h"

#include <BinaryData.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace
{
// Draws into a cleared, fully transparent ARGB image, so any pixel left at alpha 0 was not touched
// by `draw`.
juce::Image drawInto(int w, int h, const std::function<void(juce::Graphics&)>& draw)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    draw(g);
    return image;
}
} // namespace

// `shared()` hands the same instance to every holder and installs it as the default while any
// holder exists. Once the last holder is gone, the instance is destroyed and the default is no
// longer one of its kind.
TEST(LookAndFeel, OneInstanceInstalledWhileHeldAndUninstalledWithTheLastHolder)
{
    std::weak_ptr<ludra_lookandfeel> seen;
    {
        auto first = ludra_lookandfeel::shared();
        auto second = ludra_lookandfeel::shared();
        EXPECT_EQ(first, second);
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), first.get());
        seen = first;
    }
    EXPECT_TRUE(seen.expired());
    EXPECT_EQ(dynamic_cast<ludra_lookandfeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST(LookAndFeel, EveryFontRendersWithTheEmbeddedTypeface)
{
    auto lookAndFeel = ludra_lookandfeel::shared();
    // Covers a named family, an ordinary system family, an unknown one, and the default font
    // (empty entry, built without a family); each must resolve to the typeface named "Dense".
    for (const juce::String family : {"Dense", "Arial", "Some Family Nobody Has", ""})
    {
        const juce::Font font =
            family.isEmpty() ? juce::Font(20.0f) : juce::Font(family, 20.0f, juce::Font::plain);
        auto* typeface = font.getTypefacePtr().get();
        ASSERT_NE(typeface, nullptr);
        EXPECT_EQ(typeface->getName(), "Dense") << family;
    }
}

TEST(LookAndFeel, ButtonBackgroundIsDarkerWhenPressedAndBrighterWhenHovered)
{
    auto lookAndFeel = ludra_lookandfeel::shared();
    juce::TextButton button("b");
    button.setSize(40, 20);
    // The expected channels follow this button colour (0x2a): 0x3d when hovered, 0x23 when pressed
    // with or without hover. The red colour passed to `drawButtonBackground` leaves the greys
    // unchanged.
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff2a2a2a));
    struct Case
    {
        bool highlighted, down;
        juce::uint8 channel;
    } cases[] = {{false, false, 0x2a}, {true, false, 0x3d}, {false, true, 0x23}, {true, true, 0x23}};
    for (const auto& c : cases)
    {
        const auto image = drawInto(
            40, 20,
            [&](juce::Graphics& g)
            { lookAndFeel->drawButtonBackground(g, button, juce::Colours::red, c.highlighted, c.down); });
        const auto pixel = image.getPixelAt(20, 10);
        EXPECT_EQ(pixel.getRed(), c.channel) << c.highlighted << c.down;
        EXPECT_EQ(pixel.getGreen(), c.channel);
        EXPECT_EQ(pixel.getBlue(), c.channel);
        // Corner pixel (0, 0) stays transparent because the background is rounded.
        EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0) << "rounded corner";
    }
}

TEST(LookAndFeel, ToggleDrawsItsNameNotItsTextFromAFifthOfItsWidth)
{
    auto lookAndFeel = ludra_lookandfeel::shared();
    // The name "BENDS" is drawn; the button text set next is not.
    juce::ToggleButton toggle("BENDS");
    toggle.setButtonText("something else entirely");
    toggle.setSize(185, 52);
    toggle.setToggleState(true, juce::dontSendNotification);
    const auto on = toggle.createComponentSnapshot(toggle.getLocalBounds(), true, 1.0f);
    // The left edge of the toggle shows its state: accent when on, dark grey when off.
    EXPECT_TRUE(near(on.getPixelAt(5, 26), ludra_lookandfeel::accent)) << hex(on.getPixelAt(5, 26));

    // Text is taken as opaque pixels with red below 0x40; the scan records the first and last
    // columns holding any.
    int firstText = -1, lastText = -1;
    for (int x = 0; x < 185; ++x)
        for (int y = 0; y < 52; ++y)
            if (on.getPixelAt(x, y).getAlpha() == 0xff && on.getPixelAt(x, y).getRed() < 0x40)
            {
                if (firstText < 0)
                    firstText = x;
                lastText = x;
            }
    // 185 / 5 = 37, so the name starts between columns 37 and 41.
    EXPECT_GE(firstText, 185 / 5);
    EXPECT_LE(firstText, 185 / 5 + 4);
    // Five capitals at 52 / 2.2 px, far shorter than the button text would be.
    EXPECT_LT(lastText - firstText, 80);

    toggle.setToggleState(false, juce::dontSendNotification);
    const auto off = toggle.createComponentSnapshot(toggle.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE(near(off.getPixelAt(5, 26), ludra_lookandfeel::darkGrey)) << hex(off.getPixelAt(5, 26));
}

TEST(LookAndFeel, RingKnobRunsFromTwelveOClockWhateverItsAngles)
{
    auto lookAndFeel = ludra_lookandfeel::shared();
    juce::Slider knob("K");
    knob.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle(juce::Slider::NoTextBox, false, 80, 20);
    knob.setRange(0.0, 1.0);
    knob.setValue(0.25);
    // Start and end angles of 3 and 5 rad must not move the ring: the fill still starts at 12
    // o'clock.
    knob.setRotaryParameters(3.0f, 5.0f, true);
    knob.setColour(juce::Slider::thumbColourId, juce::Colours::white);
    knob.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(ludra_lookandfeel::accent));
    knob.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(ludra_lookandfeel::darkGrey));
    knob.setSize(120, 120);
    const auto image = knob.createComponentSnapshot(knob.getLocalBounds(), true, 1.0f);

    // On the ring (radius 54 to 60 around the centre): clockwise angle from 12 o'clock.
    auto ringAt = [&](float degrees)
    {
        // x = 60 + 57 sin a, y = 60 - 57 cos a: 0° is straight up and angles grow clockwise
        // because screen y grows downward. Radius 57 lies mid-ring.
        const float a = juce::degreesToRadians(degrees);
        return image.getPixelAt(juce::roundToInt(60.0f + 57.0f * std::sin(a)),
                                juce::roundToInt(60.0f - 57.0f * std::cos(a)));
    };
    // For the value 0.25, points up to 80° are filled and points from 100° on are not, so the fill
    // ends between them, around a quarter turn.
    for (float degrees : {10.0f, 45.0f, 80.0f})
        EXPECT_TRUE(near(ringAt(degrees), ludra_lookandfeel::accent))
            << degrees << " " << hex(ringAt(degrees));
    for (float degrees : {100.0f, 180.0f, 270.0f, 350.0f})
        EXPECT_TRUE(near(ringAt(degrees), ludra_lookandfeel::darkGrey))
            << degrees << " " << hex(ringAt(degrees));
}

TEST(LookAndFeel, TooltipOpensAwayFromTheNearestCornerAndFitsItsText)
{
    auto lookAndFeel = ludra_lookandfeel::shared();
    // The parent has the editor's default size.
    const juce::Rectangle<int> parent(0, 0, 787, 487);
    struct Case
    {
        juce::Point<int> mouse;
        bool left, above;
    } cases[] = {{{700, 450}, true, true},
                 {{50, 40}, false, false},
                 {{700, 40}, true, false},
                 {{50, 450}, false, true}};
    for (const auto& c : cases)
    {
        const auto box = lookAndFeel->getTooltipBounds("Short tip", c.mouse, parent);
        EXPECT_EQ(box.getHeight(), ludra_lookandfeel::tooltipHeight);
        EXPECT_EQ(box.getRight() <= c.mouse.x, c.left) << c.mouse.x;
        EXPECT_EQ(box.getBottom() <= c.mouse.y, c.above) << c.mouse.y;
        if (c.above)
        {
            // Above: the box's top sits 38 px above the mouse; below: 6 px under it.
            EXPECT_EQ(box.getY(), c.mouse.y - 38);
        }
        else
        {
            EXPECT_EQ(box.getY(), c.mouse.y + 6);
        }
    }

    // A tip longer than the window wraps: the box stays inside and grows instead of cutting lines off.
    const juce::String longTip = juce::String::repeatedString("Filter out the previous note. ", 40);
    const auto box = lookAndFeel->getTooltipBounds(longTip, {100, 100}, parent);
    EXPECT_TRUE(parent.contains(box));
    EXPECT_GT(box.getHeight(), ludra_lookandfeel::tooltipHeight);
}

// A ring knob's name stays inside its ring, however long: the MIDI panel's and the conversion
// panel's, at the sizes they are laid out at.
TEST(LookAndFeel, RingKnobNamesFitInsideTheirRings)
{
    auto lookAndFeel = ludra_lookandfeel::shared();
    for (const char* name : {"VELOCITY LIMIT", "BEND RANGE", "TRANSPOSE", "K"})
    {
        // A 96 × 96 knob, as in the panels' layouts; the name must fit the area's width.
        const auto area = ludra_lookandfeel::ringNameArea(96, 96);
        const auto font = ludra_lookandfeel::ringNameFont(name, 96, 96);
        EXPECT_LE(font.getStringWidthFloat(name), area.getWidth()) << name;
        // The shrunk font must keep at least half the full height of 96 / 5 = 19.2 px, that is 9.6
        // px.
        EXPECT_GE(font.getHeight(), 0.5f * 96.0f / 5.0f) << name << ": shrunk out of reading";
        // Inside the ring's opening at both upper corners of the area.
        for (const float x : {area.getX(), area.getRight()})
            EXPECT_LT(juce::Point<float>(48.0f, 48.0f).getDistanceFrom({x, area.getY()}), 0.9f * 48.0f)
                << name;
    }
    // A name that already fits keeps the full height of 19.2 px.
    EXPECT_FLOAT_EQ(ludra_lookandfeel::ringNameFont("K", 96, 96).getHeight(), 96.0f / 5.0f)
        << "short: as before";
}

// Every character of the texts the editor writes itself is in the bundled typeface: one that is
// missing is drawn as an empty box.
TEST(LookAndFeel, TheEditorsOwnTextsAreAllInTheBundledTypeface)
{
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    // Opens the embedded font from its bundled bytes with FreeType, independently of how JUCE
    // loads it.
    ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(BinaryData::ludraFont_ttf),
                                 BinaryData::ludraFont_ttfSize, 0, &face),
              0);
    // Sample texts: a summary built from example numbers, the preset messages, fixed labels, and
    // one character given as UTF-8 bytes.
    const juce::String texts[] = {ConversionPanel::summary(8.0, 2.0, 0.77, 0.85),
                                  PresetPopUp::defaultNotSaved,
                                  PresetPopUp::defaultNotDeleted,
                                  PresetSelector::unsavedQuestion,
                                  "PERCUSSION + CC MODE ON",
                                  "sent C#4",
                                  "In: A#2",
                                  juce::String(juce::CharPointer_UTF8("\xe2\x80\x94"))};
    // Walks each text code point by code point; glyph index 0 is FreeType's missing glyph, and a
    // miss is reported with the character's hex code.
    for (const auto& text : texts)
        for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
            EXPECT_NE(FT_Get_Char_Index(face, FT_ULong(*p)), 0u)
                << "U+" << juce::String::toHexString(int(*p)) << " in \"" << text << "\"";
    // The face is released before the library that owns it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
