// The inter-window messages the main window's panels send to the window that owns them.
#pragma once

enum VPanelMessage : int {
    kVMsgOutputTooHigh = 7,       // information panel: the voice's level stayed high
    kVMsgVolumeChanged = 8,       // information panel: the volume slider moved
    kVMsgVoiceSelected = 6,       // voice tree: the selection changed (a: VVoice* or 0)
    kVMsgEditVoice = 9,           // voice tree: a voice was double-clicked (a: VVoice*)
    kVMsgEditCurrentVoice = 11,   // detail panel: double click
    kVMsgSaveVoice = 12,          // voice tree: a voice was moved to another category (a: VVoice*)
    kVMsgLevel = 14,              // information panel: a level record (a: its address)
    kVMsgTogglePreview = 18,      // detail panel: the preview button
    kVMsgShowNameTip = 19,        // detail painter -> panel: the pointer is over the voice name (a, b: point)
    kVMsgHideNameTip = 20,        // detail painter -> panel: the pointer left it
    kVMsgRenameVoice = 21,        // voice tree context menu
    kVMsgSaveAsNewVoice = 22,     // voice tree context menu
    kVMsgLoadVoice = 23,          // voice tree context menu
    kVMsgOpenAudioSettings = 24,  // information panel: the record-device picture
};
