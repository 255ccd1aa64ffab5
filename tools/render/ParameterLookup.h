// Finding programs and parameters by the names a plug-in reports, and turning
// a value in display units back into the normalised value the interface
// takes. VST 2.4 offers no inverse of the display text, so the inversion
// probes the display itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesvaro {

// Without leading and trailing white space (plug-ins pad names with spaces).
std::string trimmed(std::string_view text);

// Case-insensitive comparison of two names after trimming both.
bool sameName(std::string_view a, std::string_view b);

// The first index whose name matches `query`, if any.
std::optional<int> findName(const std::vector<std::string>& names, std::string_view query);

// Up to `limit` of `names` that `query` was probably meant to be, closest
// first: names it starts, or that start it, and names within a few typing
// mistakes of it. Trimmed, each name once; empty when nothing is close.
std::vector<std::string> closestNames(const std::vector<std::string>& names, std::string_view query,
                                      std::size_t limit = 3);

// " (did you mean "A" or "B"?)" for the closest names, or `otherwise` when
// none is close.
std::string didYouMean(const std::vector<std::string>& names, std::string_view query,
                       const std::string& otherwise);

// The number a display text starts with ("-6.0 dB" gives -6), if it starts
// with one. Text after the number (a unit) is ignored.
std::optional<double> displayNumber(std::string_view text);

// The display text of a parameter at normalised value v.
using DisplayProbe = std::function<std::string(float v)>;

// The normalised value at which `display` shows `valueText`. `valueText` is a
// number, optionally followed by the parameter's label ("80", "80 %"), or,
// for parameters whose display is not a number, one of the display texts
// ("On"). Linear displays are solved directly; others are bisected, which
// assumes the display is monotonic in v. Throws RenderError with
// ExitCode::kValue when the value is outside the displayed range or not
// understood; `what` names the parameter in the message.
float displayToNormalized(const DisplayProbe& display, std::string_view valueText,
                          std::string_view label, std::string_view what);

} // namespace tesvaro
