// The VST2 binary as a host drives it: dispatcher opcodes and the record's
// function pointers. Its parameter index is the table row.
#include "AllocationWatch.h"
#include "Driver.h"
#include "plugin/Parameters.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace tesvaro::conformance {
namespace {

using test::TestHost;

class Vst2Driver final : public Driver {
  public:
    Vst2Driver() {
        if (host.effect())
            for (int row = 0; row < host.effect()->numParams; ++row)
                startValues.push_back(host.getParameter(row));
    }

    std::string problem() const override {
        return host.effect() ? "" : "the VST2 binary did not load: " + host.error();
    }
    std::string watchAllocations() override { return test::watchAllocations(host.module()); }
    void start(double sampleRate, int maxBlock) override {
        host.start(static_cast<float>(sampleRate), maxBlock);
    }

    int hostParameterCount() override { return host.effect()->numParams; }
    int tableRows() const override { return kNumVst2Params; }

    ParameterView describe(int row) override {
        ParameterView view;
        view.found = row >= 0 && row < host.effect()->numParams;
        if (!view.found)
            return view;
        view.name = host.paramName(row).text();
        view.units = host.paramLabel(row).text();
        // A VST2 host takes the value of a fresh instance as the default.
        view.defaultNormalised = startValues[static_cast<std::size_t>(row)];
        return view;
    }

    std::string expectedName(int row) const override { return kParameters[row].hostName; }

    bool displayText(int row, float normalised, std::string& text) override {
        // The display shows the current value only.
        const float before = host.getParameter(row);
        host.setParameter(row, normalised);
        text = host.paramDisplay(row).text();
        host.setParameter(row, before);
        return true;
    }

    void setParameter(int row, double normalised) override {
        host.setParameter(row, static_cast<float>(normalised));
    }
    double hostValue(int row) override { return host.getParameter(row); }

    void process(float* const* inputs, float* const* outputs, int frames) override {
        if (notes.size() > 0) {
            host.processEvents(notes.get());
            notes.clear();
        }
        host.processReplacing(const_cast<float**>(inputs), const_cast<float**>(outputs), frames);
    }

    // As MIDI bytes: four bits of channel and seven of key, as a host sends.
    bool takesNotes() const override { return true; }
    void queueNote(int frame, int channel, int key, bool on) override {
        const auto status = static_cast<unsigned char>((on ? 0x90 : 0x80) | (channel & 0x0f));
        notes.add(frame, status, static_cast<unsigned char>(key & 0x7f), on ? 100 : 0);
    }

    int programCount() override { return host.effect()->numPrograms; }
    std::vector<ProgramRoute> programRoutes() override { return {{"effSetProgram", false, false}}; }
    void selectProgram(std::size_t, int program) override {
        host.clearCalls();
        host.setProgram(program);
    }
    ProgramNotice takeNotice() override {
        ProgramNotice notice;
        notice.valuesChanged = host.countCalls(vst::audioMasterUpdateDisplay) > 0;
        notice.edits = static_cast<int>(host.countCalls(vst::audioMasterAutomate));
        host.clearCalls();
        return notice;
    }
    int currentProgram() override { return static_cast<int>(host.program()); }

    // Without chunks a host keeps the program, its name and its values.
    std::vector<std::uint8_t> saveState() override {
        std::vector<std::uint8_t> bytes;
        auto put = [&](const void* p, std::size_t n) {
            const auto* b = static_cast<const std::uint8_t*>(p);
            bytes.insert(bytes.end(), b, b + n);
        };
        const auto program = static_cast<std::int32_t>(host.program());
        put(&program, sizeof program);
        char name[32] = {};
        std::strncpy(name, host.programName().text().c_str(), sizeof name - 1);
        put(name, sizeof name);
        for (int row = 0; row < host.effect()->numParams; ++row) {
            const float v = host.getParameter(row);
            put(&v, sizeof v);
        }
        return bytes;
    }

    bool loadState(const std::vector<std::uint8_t>& bytes) override {
        const std::size_t params = static_cast<std::size_t>(host.effect()->numParams);
        if (bytes.size() != 4 + 32 + 4 * params)
            return false;
        std::int32_t program = 0;
        std::memcpy(&program, bytes.data(), 4);
        char name[32];
        std::memcpy(name, bytes.data() + 4, sizeof name);
        name[sizeof name - 1] = 0;
        host.setProgram(program);
        host.setProgramName(name);
        for (std::size_t row = 0; row < params; ++row) {
            float v = 0.0f;
            std::memcpy(&v, bytes.data() + 36 + 4 * row, 4);
            host.setParameter(static_cast<vst::Int32>(row), v);
        }
        return true;
    }
    bool stateIsPluginData() const override { return false; }

  private:
    TestHost host;
    std::vector<float> startValues;
    test::EventBlock notes{8192};
};

} // namespace

TESVARO_CONFORMANCE_DRIVER("vst2", Vst2Driver);

} // namespace tesvaro::conformance
