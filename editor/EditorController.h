// The editor's only view of a plug-in. Each format wrapper implements it and
// forwards the edit gesture to its host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesvaro {

class EditorController {
  public:
    virtual ~EditorController() = default;

    virtual float getParameter(int index) const = 0;
    // Moves by the host, automation or a program change, one per call;
    // never the editor's own edits.
    virtual bool takeHostChange(int& index, float& value) = 0;

    // One gesture: begin, any number of values, end.
    virtual void beginEdit(int index) = 0;
    virtual void performEdit(int index, float value) = 0;
    virtual void endEdit(int index) = 0;

    virtual float getLevel(int channel) const = 0;
    virtual float getPeak(int channel) const = 0;
    virtual float getPeakDb(int channel) const = 0;
    virtual bool takeOnsetFlag() = 0;
    virtual void resetPeaks() = 0;

    // The current program's name, cut to size - 1 characters and terminated.
    virtual void getProgramName(char* text, std::size_t size) const = 0;
    // Changes whenever the current program changes or is renamed, so the
    // editor reads the name again only then.
    virtual std::uint32_t getProgramGeneration() const = 0;

    // The programs the host lists, and the one in use: -1 when none is (an
    // LV2 UI whose values match no preset).
    virtual int getProgramCount() const = 0;
    virtual int getProgram() const = 0;
    // A program's name as getProgramName gives it; empty for a bad index.
    virtual void getProgramNameAt(int program, char* text, std::size_t size) const = 0;
    // The user chose a program: the format loads it and tells its host as
    // it does of a program change the host made.
    virtual void selectProgram(int program) = 0;
};

} // namespace tesvaro
