// Notes the renderer sends the plug-in: from --trigger-at times or from the
// note-ons and note-offs of a Standard MIDI File.
#pragma once

#include <string>
#include <vector>

namespace tesvaro {

struct NoteEvent {
    double seconds; // from the start of the input
    int channel;    // 0 to 15
    int key;        // 0 to 127
    bool on;
};

// The key --trigger-at plays, middle C; pitch does nothing in Tesvaro.
constexpr int kTriggerKey = 60;

// "0.5,1.25,3": a note-on at each time, held until the next time (the last
// until the end of the input), so that Hold sustains from one trigger to
// the next. Sorted; equal times count once. Throws RenderError(kUsage).
std::vector<NoteEvent> triggerNotes(const std::string& text);

// Every note-on and note-off of every track, at its time through the file's
// tempo map, in time order (a note-on at velocity 0 is an off). Throws
// RenderError(kInput) for a file that cannot be read or is not one.
std::vector<NoteEvent> readMidiFile(const std::string& path);

// The frame at `seconds` at `rate`, to the nearest sample.
long long frameAt(double seconds, double rate);

} // namespace tesvaro
