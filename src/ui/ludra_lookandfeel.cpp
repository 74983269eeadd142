/*
 * A LookAndFeel_V3 subclass that draws text through one embedded typeface and gives buttons, combo
 * boxes, sliders, tooltips and windows a flat, rounded look. shared() hands out a single
 * process-wide instance through a weak pointer. The first caller creates it and installs it as the
 * default look and feel, later callers get the same instance while any holder lives, and the last
 * release uninstalls it. getTypefaceForFont answers every request with the embedded face once that
 * has loaded, so any font drawn through this look and feel uses it, whatever its family.
 */
#include "ui/ludra_lookandfeel.h"

#include <BinaryData.h>

#include <cmath>

const juce::String ludra_lookandfeel::familyName{"Dense"};

namespace
{
// The process's instance, held by whoever shows a window (editor, application shell).
std::weak_ptr<ludra_lookandfeel>& sharedInstance()
{
    // Held weakly so the instance dies with its last shared_ptr holder instead of lasting for the
    // whole process.
    static std::weak_ptr<ludra_lookandfeel> instance;
    return instance;
}
} // namespace

ludra_lookandfeel::ludra_lookandfeel()
{
    // If this yields no typeface, the null check in getTypefaceForFont falls back to the base
    // class.
    typeface = juce::Typeface::createSystemTypefaceFor(BinaryData::ludraFont_ttf,
                                                       static_cast<size_t>(BinaryData::ludraFont_ttfSize));

    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(accent));
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(panelBlack));
    setColour(juce::ComboBox::textColourId, juce::Colours::white);
    setColour(juce::PopupMenu::textColourId, juce::Colours::white);
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colours::black);
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(panelBlack));
    setColour(juce::ComboBox::outlineColourId, juce::Colour(midDarkGrey));
    setColour(juce::ComboBox::buttonColourId, juce::Colour(darkGrey));
    setColour(juce::TooltipWindow::backgroundColourId, juce::Colour(panelBlack));
    setColour(juce::TooltipWindow::textColourId, juce::Colours::white);
    setColour(juce::AlertWindow::backgroundColourId, juce::Colour(windowBlack));
    setColour(juce::AlertWindow::textColourId, juce::Colours::white);
    setColour(juce::ResizableWindow::backgroundColourId, juce::Colour(windowBlack));
    setColour(juce::DocumentWindow::textColourId, juce::Colours::white);
    setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    setColour(juce::TextButton::buttonColourId, juce::Colour(darkGrey));
    setColour(juce::TextButton::buttonOnColourId, juce::Colour(accent));
    setColour(juce::ScrollBar::thumbColourId, juce::Colour(midDarkGrey));
    setColour(juce::ScrollBar::backgroundColourId, juce::Colour(panelBlack));
    setColour(juce::Label::textColourId, juce::Colours::white);
    setColour(juce::Label::backgroundColourId, juce::Colour(0x00000000));
    setColour(juce::Toolbar::backgroundColourId, juce::Colour(windowBlack));
    setColour(juce::Toolbar::buttonMouseOverBackgroundColourId, juce::Colour(darkGrey));
    setColour(juce::Toolbar::buttonMouseDownBackgroundColourId, juce::Colour(midDarkGrey));
}

std::shared_ptr<ludra_lookandfeel> ludra_lookandfeel::shared()
{
    // Must run on the message thread, because neither the static weak pointer nor the default look
    // and feel is locked.
    JUCE_ASSERT_MESSAGE_THREAD
    auto& instance = sharedInstance();
    // lock() succeeds only while some holder still keeps the instance alive.
    if (auto existing = instance.lock())
        return existing;

    // The last holder uninstalls it before it goes, so no component is left drawing with a
    // deleted look and feel and no font keeps the embedded typeface from the cache.
    std::shared_ptr<ludra_lookandfeel> created(new ludra_lookandfeel(),
                                               [](ludra_lookandfeel* lookAndFeel)
                                               {
                                                   // Resets the default only if it is still this
                                                   // instance, leaving in place any other look and feel
                                                   // installed since.
                                                   if (&juce::LookAndFeel::getDefaultLookAndFeel() ==
                                                       lookAndFeel)
                                                       juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
                                                   juce::Typeface::clearTypefaceCache();
                                                   delete lookAndFeel;
                                               });
    instance = created;
    juce::LookAndFeel::setDefaultLookAndFeel(created.get());
    // Fonts looked up before hold the system's typeface in the cache.
    juce::Typeface::clearTypefaceCache();
    return created;
}

juce::Font ludra_lookandfeel::font(float height, int styleFlags)
{
    // Only the height and style matter here once the embedded face has loaded, because
    // getTypefaceForFont then returns that face for every family.
    return juce::Font(familyName, height, styleFlags);
}

juce::Typeface::Ptr ludra_lookandfeel::getTypefaceForFont(const juce::Font& requested)
{
    if (typeface != nullptr)
        return typeface;
    return LookAndFeel_V3::getTypefaceForFont(requested);
}

void ludra_lookandfeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto colour = button.findColour(juce::TextButton::buttonColourId);
    // Pressing darkens by 0.2 and hovering brightens by 0.1; when both flags are set, the pressed
    // look wins.
    if (shouldDrawButtonAsDown)
        colour = colour.darker(0.2f);
    else if (shouldDrawButtonAsHighlighted)
        colour = colour.brighter(0.1f);
    g.setColour(colour);
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(button.getWidth()),
                           static_cast<float>(button.getHeight()), 6.0f);
}

juce::Font ludra_lookandfeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // The text is 90% of the button height, capped at 26, so a 22-pixel button gets 19.8.
    return font(std::min(static_cast<float>(buttonHeight) * 0.9f, 26.0f));
}

void ludra_lookandfeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& toggle, bool, bool)
{
    const int w = toggle.getWidth();
    const int h = toggle.getHeight();
    const bool on = toggle.getToggleState();
    // Drawn from the toggle state alone; the highlight and down flags are ignored.
    g.setColour(juce::Colour(on ? accent : darkGrey));
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 6.0f);
    g.setColour(on ? juce::Colours::black : juce::Colours::white);
    g.setFont(font(static_cast<float>(h) / 2.2f));
    // The component name is the caption; the button text may be changed for other purposes.
    g.drawText(toggle.getName(), juce::Rectangle<int>(w / 5, 0, w, h), juce::Justification::centredLeft,
               true);
}

juce::Font ludra_lookandfeel::getAlertWindowTitleFont()
{
    return font(24.0f, juce::Font::bold);
}

juce::Font ludra_lookandfeel::getAlertWindowMessageFont()
{
    return font(20.0f);
}

juce::Font ludra_lookandfeel::getAlertWindowFont()
{
    return font(18.0f);
}

void ludra_lookandfeel::drawTextEditorOutline(juce::Graphics& g, int width, int height,
                                              juce::TextEditor& editor)
{
    if (!editor.isEnabled())
        return;
    // A focused, editable editor gets a 2-pixel accent frame; a read-only or unfocused one gets a
    // 1-pixel grey frame.
    if (editor.hasKeyboardFocus(true) && !editor.isReadOnly())
    {
        g.setColour(juce::Colour(accent));
        g.drawRect(0, 0, width, height, 2);
    }
    else
    {
        g.setColour(juce::Colour(midDarkGrey));
        g.drawRect(0, 0, width, height, 1);
    }
}

juce::Font ludra_lookandfeel::getPopupMenuFont()
{
    return font(24.0f);
}

void ludra_lookandfeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                     juce::ComboBox& box)
{
    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 6.0f);
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    // The outline is inset by half a pixel so its 1-pixel stroke lands on whole pixels, and
    // std::max keeps the size non-negative for a box under one pixel.
    g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(std::max(width - 1, 0)),
                           static_cast<float>(std::max(height - 1, 0)), 6.0f, 1.0f);

    // height / 2 uses integer division, so the arrow's centre row is a whole pixel: a height of 25
    // gives 12.
    const auto h2 = static_cast<float>(height / 2);
    const auto right = static_cast<float>(width);
    juce::Path arrow;
    arrow.startNewSubPath(right - 22.0f, h2 - 2.0f);
    arrow.lineTo(right - 15.0f, h2 + 3.0f);
    arrow.lineTo(right - 8.0f, h2 - 2.0f);
    g.setColour(box.findColour(juce::ComboBox::arrowColourId).withAlpha(box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath(arrow, juce::PathStrokeType(2.0f));
}

juce::Font ludra_lookandfeel::getComboBoxFont(juce::ComboBox& box)
{
    // The text is 85% of the box height, at most 22, so a 22-pixel box gets 18.7.
    return font(std::min(static_cast<float>(box.getHeight()) * 0.85f, 22.0f));
}

juce::Font ludra_lookandfeel::getLabelFont(juce::Label& label)
{
    // A label given the shared face keeps its size; combo boxes and plain labels draw at 20.
    if (label.getFont().getTypefaceName() == familyName &&
        dynamic_cast<juce::ComboBox*>(label.getParentComponent()) == nullptr)
        return label.getFont();
    return font(20.0f);
}

void ludra_lookandfeel::drawLinearSlider(juce::Graphics& g, int, int, int, int, float, float, float,
                                         const juce::Slider::SliderStyle, juce::Slider& slider)
{
    // A level bar over the slider's whole area, whatever the style asks.
    const auto w = static_cast<float>(slider.getWidth());
    const auto h = static_cast<float>(slider.getHeight());
    g.setColour(juce::Colour(accentHalf));
    g.fillRect(0.0f, 0.0f, w, h);

    const auto range = slider.getRange();
    const double span = range.getLength();
    // p is the value's fraction of the range, or 0 for an empty range, and the accent bar rises
    // from the bottom by p of the height. With a range of 0..10, a value of 2.5 and h = 80, p is
    // 0.25 and the bar runs from y = 60 to 80.
    const auto p = span > 0.0 ? static_cast<float>((slider.getValue() - range.getStart()) / span) : 0.0f;
    g.setColour(juce::Colour(accent));
    g.fillRect(juce::Rectangle<float>::leftTopRightBottom(0.0f, h - h * p, w, h));
}

void ludra_lookandfeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPos, float startAngle, float endAngle,
                                         juce::Slider& slider)
{
    // A white thumb colour selects the ring style; any other colour draws the pie style.
    if (slider.findColour(juce::Slider::thumbColourId) == juce::Colours::white)
        drawRingKnob(g, x, y, width, height, sliderPos, slider);
    else
        drawPieKnob(g, x, y, width, height, sliderPos, startAngle, endAngle, slider);
}

juce::Rectangle<float> ludra_lookandfeel::ringNameArea(int width, int height)
{
    const float cx = static_cast<float>(width) / 2.0f;
    const float cy = static_cast<float>(height) / 2.0f;
    // r is built from integer halves, so an odd size rounds down: 41 by 60 gives 20.
    const auto r = static_cast<float>(std::min(width / 2, height / 2));
    const float h1 = static_cast<float>(height) / 5.0f;
    const float top = cy - 1.5f * h1 + 0.2f * r;
    // As wide as the inside of the ring at the area's upper edge, the narrowest place it covers.
    const float inner = 0.9f * r - 2.0f;
    const float rise = cy - top;
    // For a 100 by 100 knob, r = 50, top = 30, inner = 43, rise = 20 and half = sqrt(1849 - 400),
    // about 38.1, so the strip is about 76 wide and 20 tall. When rise reaches inner, the strip
    // has zero width.
    const float half = rise < inner ? std::sqrt(inner * inner - rise * rise) : 0.0f;
    return {cx - half, top, 2.0f * half, h1};
}

juce::Font ludra_lookandfeel::ringNameFont(const juce::String& name, int width, int height)
{
    const auto area = ringNameArea(width, height);
    auto f = font(area.getHeight());
    const float natural = f.getStringWidthFloat(name);
    // Only a name wider than the strip shrinks, by the ratio of the widths: a natural width of 152
    // in a 76-wide strip halves the height. The natural > 0 test keeps the division away from
    // zero.
    if (natural > area.getWidth() && natural > 0.0f)
        f.setHeight(area.getHeight() * area.getWidth() / natural);
    return f;
}

void ludra_lookandfeel::drawRingKnob(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                     juce::Slider& slider)
{
    const float cx = static_cast<float>(x) + static_cast<float>(width) / 2.0f;
    const float cy = static_cast<float>(y) + static_cast<float>(height) / 2.0f;
    const auto r = static_cast<float>(std::min(width / 2, height / 2));
    const juce::Rectangle<float> square(cx - r, cy - r, 2.0f * r, 2.0f * r);

    // The ring always runs from 12 o'clock, whatever the slider's rotary angles.
    juce::Path track;
    // 0.9 is the inner radius as a fraction of r, leaving a band one tenth of r thick; the value
    // arc uses the same band.
    track.addPieSegment(square, 0.0f, juce::MathConstants<float>::twoPi, 0.9f);
    g.setColour(slider.findColour(juce::Slider::rotarySliderOutlineColourId));
    g.fillPath(track);

    juce::Path value;
    // sliderPos runs from 0 to 1, so 0.25 fills a quarter turn clockwise from 12 o'clock.
    value.addPieSegment(square, 0.0f, sliderPos * juce::MathConstants<float>::twoPi, 0.9f);
    g.setColour(slider.isEnabled() ? slider.findColour(juce::Slider::rotarySliderFillColourId)
                                   : juce::Colour(disabledGrey));
    g.fillPath(value);

    auto box = [&](float top, float h)
    {
        return juce::Rectangle<int>(static_cast<int>(cx - r), static_cast<int>(top),
                                    static_cast<int>(2.0f * r), static_cast<int>(h));
    };
    const auto valueText = juce::String(slider.getValue(), 0);
    g.setColour(juce::Colours::white);
    // A white text-box outline colour selects the value-only layout with larger text. Any other
    // colour places the name in ringNameArea above the value and its suffix.
    if (slider.findColour(juce::Slider::textBoxOutlineColourId) != juce::Colours::white)
    {
        g.setFont(ringNameFont(slider.getName(), width, height));
        g.drawText(slider.getName(),
                   ringNameArea(width, height).translated(static_cast<float>(x), static_cast<float>(y)),
                   juce::Justification::centred, false);
        const float h2 = static_cast<float>(height) / 4.0f;
        g.setFont(font(h2));
        g.drawText(valueText + slider.getTextValueSuffix(), box(cy - 0.4f * h2 + 0.2f * r, h2),
                   juce::Justification::centred, true);
    }
    else
    {
        const float h3 = static_cast<float>(height) / 2.0f;
        g.setFont(font(h3));
        g.drawText(valueText, box(cy - 0.4f * h3, h3), juce::Justification::centred, true);
    }
}

void ludra_lookandfeel::drawPieKnob(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float startAngle, float endAngle, juce::Slider& slider)
{
    const float cx = static_cast<float>(x) + static_cast<float>(width) / 2.0f;
    const float cy = static_cast<float>(y) + static_cast<float>(height) / 2.0f;
    const float r = static_cast<float>(std::min(width / 2, height / 2)) - 2.0f;
    const juce::Rectangle<float> square(cx - r, cy - r, 2.0f * r, 2.0f * r);

    juce::Path track;
    track.addPieSegment(square, startAngle, endAngle, 0.7f);
    g.setColour(juce::Colour(disabledGrey));
    g.fillPath(track);

    // The angle is interpolated between the rotary start and end angles: with a start of -2.4, an
    // end of 2.4 and sliderPos 0.5, it is 0, pointing straight up.
    const float angle = startAngle + sliderPos * (endAngle - startAngle);
    juce::Path value;
    value.addPieSegment(square, startAngle, angle, 0.7f);
    const auto colour = juce::Colour(slider.isEnabled() ? accent : disabledGrey);
    g.setColour(colour);
    g.fillPath(value);

    const float t = 0.2f * r;
    juce::Path pointer;
    // The pointer is a small bar in knob-centred coordinates just outside the pie. With t = 0.2 r,
    // it spans 5 t to 5.65 t from the centre, which is r to 1.13 r; the transform then rotates it
    // to angle and moves it to the centre.
    pointer.addRectangle(
        juce::Rectangle<float>::leftTopRightBottom(-0.65f * t, -5.65f * t, 0.65f * t, -5.0f * t));
    g.fillPath(pointer, juce::AffineTransform::rotation(angle).translated(cx, cy));
}

juce::Rectangle<int> ludra_lookandfeel::getTooltipBounds(const juce::String& tipText,
                                                         juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
    // Long tips wrap within the window and the box grows with them, so no line is cut off.
    juce::AttributedString text;
    text.setJustification(juce::Justification::topLeft);
    text.append(tipText, font(tooltipFontHeight), juce::Colours::white);
    // The wrap width is tooltipMaxWidth, or the window width less 20 if that is smaller, and never
    // below 1, so the layout always gets a positive width.
    const int maxWidth = std::min(tooltipMaxWidth, std::max(parentArea.getWidth() - 20, 1));
    juce::TextLayout layout;
    layout.createLayout(text, static_cast<float>(maxWidth));

    const int w = static_cast<int>(layout.getWidth()) + 20;
    // The box adds 20 to the laid-out width and 14 to the laid-out height, but is never shorter
    // than tooltipHeight.
    const int h = std::max(tooltipHeight, static_cast<int>(std::ceil(layout.getHeight())) + 14);
    // The tip goes to the left of the pointer when the pointer is right of the window centre, and
    // above it when the pointer is below the centre; constrainedWithin then pulls the box inside
    // the window.
    const int x = screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24;
    const int y = screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6;
    return juce::Rectangle<int>(x, y, w, h).constrainedWithin(parentArea);
}

void ludra_lookandfeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour(findColour(juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 5.0f);
    g.setColour(findColour(juce::TooltipWindow::textColourId));
    g.setFont(font(tooltipFontHeight));
    // The text is inset 6 by 4 pixels and may take up to four lines.
    g.drawFittedText(text, juce::Rectangle<int>(6, 4, std::max(width - 12, 0), std::max(height - 8, 0)),
                     juce::Justification::centredLeft, 4, 0.0f);
}

void ludra_lookandfeel::drawDocumentWindowTitleBar(juce::DocumentWindow&, juce::Graphics& g, int w, int h,
                                                   int, int, const juce::Image*, bool)
{
    // Only the title bar background is painted here; this method draws no title text or buttons.
    g.setColour(juce::Colour(windowBlack));
    g.fillRect(0, 0, w, h);
}
