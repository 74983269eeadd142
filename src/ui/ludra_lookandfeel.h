#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The application's appearance: a dark scheme with one orange accent, every text in the embedded
// narrow typeface, rounded buttons and toggles, ring knobs with their name and value inside.
class ludra_lookandfeel : public juce::LookAndFeel_V3
{
  public:
    // Palette shared by every panel.
    static constexpr juce::uint32 accent = 0xfff9ae2f;
    static constexpr juce::uint32 accentFaint = 0x40f9ae2f;
    static constexpr juce::uint32 accentHalf = 0x88f9ae2f;
    static constexpr juce::uint32 panelBlack = 0xff1a1a1a;
    static constexpr juce::uint32 windowBlack = 0xff0a0a0a;
    static constexpr juce::uint32 darkGrey = 0xff2a2a2a;
    static constexpr juce::uint32 midDarkGrey = 0xff3a3a3a;
    static constexpr juce::uint32 grey = 0xff808080;
    static constexpr juce::uint32 disabledGrey = 0x80808080;
    static constexpr juce::uint32 lightGrey = 0xffcccccc;

    // The family every font request of the program names.
    static const juce::String familyName;

    ludra_lookandfeel();

    // The one instance of the process, created on first use and installed as the default look and
    // feel; it lives while a holder keeps the pointer and is uninstalled with the last one.
    static std::shared_ptr<ludra_lookandfeel> shared();

    // The embedded typeface at a height, for the few texts drawn outside a look-and-feel method.
    static juce::Font font(float height, int styleFlags = juce::Font::plain);
    // A ring knob's name: where it is written inside the ring of a width x height knob, and the font
    // it is written in, smaller than the usual fifth of the height when it would not fit the ring.
    static juce::Rectangle<float> ringNameArea(int width, int height);
    static juce::Font ringNameFont(const juce::String& name, int width, int height);

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font&) override;
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    juce::Font getLabelFont(juce::Label&) override;
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                          juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawDocumentWindowTitleBar(juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                    int titleSpaceW, const juce::Image* icon,
                                    bool drawTitleTextOnLeft) override;

    // Tooltip layout: the text laid out at this height, never wider than this.
    static constexpr float tooltipFontHeight = 18.0f;
    static constexpr int tooltipMaxWidth = 1000;
    static constexpr int tooltipHeight = 32;

  private:
    void drawRingKnob(juce::Graphics&, int x, int y, int width, int height, float sliderPos, juce::Slider&);
    void drawPieKnob(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                     float endAngle, juce::Slider&);

    juce::Typeface::Ptr typeface;
};
