// The voice detail panel: the current voice as a picture of its effect chain. The voice's name at
// the top with the preview button beside it, then one rounded box per effect (green when it is on,
// grey when it is off) with the effect's name and a line per parameter, and an arrow between
// consecutive boxes. Read-only: the preview button toggles the preview, a double click opens the
// voice for editing and the pointer over the name shows the whole name in a tip. Main thread only.
#pragma once

#include <llib/graphics/lguiimage.h>
#include <llib/ui/dialogs/lembeddedwindow.h>
#include <llib/ui/window/lguicolor.h>
#include <llib/ui/window/lguifont.h>
#include <llib/ui/window/lioseventhandler.h>
#include <llib/ui/theme/lpaintcontrol.h>
#include <llib/ui/dialogs/ltipwithcheck.h>

#include <string>

class VVoice;
class LSoundProcess;
struct LSoundProcessParameter;

class VVoiceDetailPainter : public LPaintControlPrePaint {
public:
    VVoiceDetailPainter();

    // The height the panel gives the content: 0 without a voice.
    int GetPaintHeight() const;
    // Paints (or with measureOnly only measures) and reports the content's size; without a voice
    // only the background is painted and the size is left as it was.
    void PaintScrolled(LPaintContext& ctx, int& contentHeight, int& contentWidth, bool measureOnly);
    void Prepaint(LPaintContext& ctx) override;

    void EvDoubleClick(int x, int y) override;
    void EvLButtonDown(int x, int y) override;
    void EvMouseMove(int x, int y) override;
    void EvMouseOut() override;

    // The text of a parameter line: "name: value unit".
    static std::string ParameterLine(const LSoundProcessParameter& parameter);
    // Whether the preview picture shows the preview as on.
    static bool IsPreviewOn();

    VVoice* pVoice = nullptr;
    NSViewHandle target = nullptr;  // the panel's view, which hears the messages
    LGuiColor background, nameColor, effectColor, enabledBox, disabledBox, arrowColor;
    LGuiFont nameFont, effectFont, parameterFont;
    LGuiJPG previewPicture, previewOnPicture;
    int nameLeft = 0, nameTop = 0, nameWidth = 0;
    int buttonLeft = 0, buttonTop = 0;
    bool bToolTipShown = false;
    int contentHeight = 0, contentWidth = 0;  // as last measured
    int arrows = 0;                           // drawn by the last paint

private:
    int U(float v) const { return MapCharacterUnitsToPixelsY(v); }
    int UX(float v) const { return MapCharacterUnitsToPixelsX(v); }
    // One effect's box at y: its size, drawn unless measuring.
    void PaintEffect(LPaintContext& ctx, LSoundProcess& effect, int y, int& boxWidth, int& boxHeight,
                     bool measureOnly);
    void PaintArrow(LPaintContext& ctx, int y);
};

class VVoiceDetailPanel : public LEmbeddedWindow, public LInterWinMessageHandler {
public:
    enum : int { kIdPainter = 101 };

    VVoiceDetailPanel();
    virtual ~VVoiceDetailPanel();

    void InitDialog() override;
    void DestroyDialog() override;
    bool CmCancel() override { return false; }  // Escape never closes the panel
    void LayoutControls(int x, int y, int width, int height) override;
    void EvInterWinMessage(int message, long a, long b) override;

    // Shows the voice (null for none): content size, measure, paint and lay out again.
    void SetVoice(VVoice* voice);

    VVoice* pVoice = nullptr;
    VVoiceDetailPainter painter;
    LTipWithCheck<LTrackableToolTip> tip;
};
