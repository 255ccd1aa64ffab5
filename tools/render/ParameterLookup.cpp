/*
 * Turns a value given as text into a parameter position from 0 to 1, and matches names loosely,
 * with suggestions for misspelled ones. The value search knows a parameter only through its
 * display callback: displayToNormalized() reads the text at both ends, hands over to
 * textToNormalized() if either is not a number, and otherwise inverts the display by a straight
 * line or, failing that, by bisection with firstWhere(). Values that cannot be matched leave
 * through failValue() as RenderError(kValue). Name matching ignores case and outer spaces;
 * suggestions compare letters and digits only.
 */
#include "ParameterLookup.h"

#include "Errors.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace tesvaro {
namespace {

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

struct ParsedNumber {
    double value;
    double resolution; // one unit of the last digit shown
    std::string_view rest;
};

std::optional<ParsedNumber> parseLeadingNumber(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    // std::from_chars accepts a minus sign but not a plus.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // std::from_chars also reads "inf" and "nan". Rejecting them means a display of "-inf" counts
    // as text, not as an end of a numeric range.
    if (ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    std::string_view number(text.data(), static_cast<std::size_t>(end - text.data()));
    // "0.25" gives a resolution of 0.01, while "440" keeps 1.
    double resolution = 1.0;
    if (auto dot = number.find('.'); dot != std::string_view::npos) {
        std::size_t digits = 0;
        for (std::size_t i = dot + 1; i < number.size() && std::isdigit(number[i]); ++i)
            ++digits;
        resolution = std::pow(10.0, -static_cast<double>(digits));
    }
    return ParsedNumber{value, resolution, text.substr(number.size())};
}

[[noreturn]] void failValue(std::string_view what, std::string_view valueText,
                            const std::string& why) {
    throw RenderError(ExitCode::kValue,
                      std::string(what) + "=" + std::string(valueText) + ": " + why);
}

// Smallest v in [0, 1] for which `reached` holds, for a predicate that is
// false below some point and true from there on; nullopt if never true.
std::optional<double> firstWhere(const std::function<bool(float)>& reached) {
    if (reached(0.0f))
        return 0.0;
    if (!reached(1.0f))
        return std::nullopt;
    // The predicate stays false at lo and true at hi. Halving stops once the midpoint rounds to
    // the same float as one of them, so the loop ends, and hi is a point known to satisfy the
    // predicate.
    double lo = 0.0;
    double hi = 1.0;
    while (true) {
        double mid = 0.5 * (lo + hi);
        if (static_cast<float>(mid) == static_cast<float>(lo) ||
            static_cast<float>(mid) == static_cast<float>(hi))
            break;
        (reached(static_cast<float>(mid)) ? hi : lo) = mid;
    }
    return hi;
}

// Samples the display at 201 positions, 0.005 apart, so a text has to show at one of them to be
// found. A text shown from 0.4 to 0.6 has first 80 and last 120 and gives the middle, 0.5.
float textToNormalized(const DisplayProbe& display, std::string_view valueText,
                       std::string_view what) {
    // Switch-like parameters: scan for the run of v showing the text; prefer
    // an end of the range, which is what hosts send for switches.
    constexpr int kSteps = 200;
    std::optional<int> first;
    int last = -1;
    std::vector<std::string> seen;
    for (int i = 0; i <= kSteps; ++i) {
        std::string shown = trimmed(display(static_cast<float>(i) / kSteps));
        if (sameName(shown, valueText)) {
            if (!first)
                first = i;
            last = i;
        } else if (first) {
            // Only the first unbroken run counts; the same text further up the range is ignored.
            break;
        }
        // Up to eight different texts are kept for the error message.
        if (std::find(seen.begin(), seen.end(), shown) == seen.end() && seen.size() < 8)
            seen.push_back(shown);
    }
    if (!first) {
        std::string choices;
        for (const auto& s : seen)
            choices += (choices.empty() ? "" : ", ") + ("\"" + s + "\"");
        failValue(what, valueText, "not a value this parameter shows (it shows " + choices + ")");
    }
    // Tested before the upper end, so a text shown over the whole range gives 0.
    if (*first == 0)
        return 0.0f;
    if (last == kSteps)
        return 1.0f;
    return static_cast<float>(0.5 * (*first + last) / kSteps);
}

// Letters and digits only, lower case: "Dry/wet" and "dry wet" compare equal.
std::string compacted(std::string_view text) {
    std::string out;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Edits (insert, delete, substitute, swap neighbours) between two names.
std::size_t editDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i letters of a and the first j of b; against an
    // empty name it is simply the other's length.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Swapped neighbours cost one edit: "gian" is 1 away from "gain", where two
            // substitutions would make it 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

} // namespace

std::string trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

bool sameName(std::string_view a, std::string_view b) {
    std::string x = trimmed(a);
    std::string y = trimmed(b);
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
        return std::tolower(static_cast<unsigned char>(p)) ==
               std::tolower(static_cast<unsigned char>(q));
    });
}

// The first match wins when names repeat.
std::optional<int> findName(const std::vector<std::string>& names, std::string_view query) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (sameName(names[i], query))
            return static_cast<int>(i);
    return std::nullopt;
}

std::vector<std::string> closestNames(const std::vector<std::string>& names, std::string_view query,
                                      std::size_t limit) {
    std::string q = compacted(query);
    if (q.empty())
        return {};
    // About one mistake in three letters, at least one, as a spelling checker
    // would allow; a name the query starts or is part of is close whatever
    // its length.
    std::size_t allowed = std::max<std::size_t>(1, q.size() / 3);
    std::vector<std::pair<std::size_t, std::string>> close; // distance, name
    for (const auto& name : names) {
        std::string n = compacted(name);
        // Skips names without letters or digits and those that compact to one already listed, so
        // no suggestion appears twice.
        if (n.empty() || std::any_of(close.begin(), close.end(),
                                     [&](const auto& c) { return compacted(c.second) == n; }))
            continue;
        std::size_t distance = editDistance(q, n);
        bool prefix = n.rfind(q, 0) == 0 || q.rfind(n, 0) == 0;
        // The minimum of three letters keeps a query such as "a" from matching each name that
        // merely contains it.
        bool part = q.size() >= 3 && n.find(q) != std::string::npos;
        if (prefix || part || distance <= allowed)
            close.emplace_back(distance, trimmed(name));
    }
    // Stable, so names at the same distance keep their order in the list.
    std::stable_sort(close.begin(), close.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < close.size() && i < limit; ++i)
        out.push_back(close[i].second);
    return out;
}

std::string didYouMean(const std::vector<std::string>& names, std::string_view query,
                       const std::string& otherwise) {
    std::vector<std::string> close = closestNames(names, query);
    if (close.empty())
        return otherwise;
    std::string text = " (did you mean ";
    for (std::size_t i = 0; i < close.size(); ++i) {
        if (i > 0)
            text += i + 1 == close.size() ? " or " : ", ";
        text += "\"" + close[i] + "\"";
    }
    return text + "?)";
}

std::optional<double> displayNumber(std::string_view text) {
    auto parsed = parseLeadingNumber(text);
    if (!parsed)
        return std::nullopt;
    return parsed->value;
}

float displayToNormalized(const DisplayProbe& display, std::string_view valueText,
                          std::string_view label, std::string_view what) {
    auto low = parseLeadingNumber(display(0.0f));
    auto high = parseLeadingNumber(display(1.0f));
    if (!low || !high)
        return textToNormalized(display, valueText, what);

    auto parsedTarget = parseLeadingNumber(valueText);
    if (!parsedTarget)
        failValue(what, valueText, "not a number");
    std::string unit = trimmed(parsedTarget->rest);
    // The unit may be left out, but one that is given must equal the label apart from case and
    // outer spaces.
    if (!unit.empty() && !sameName(unit, label))
        failValue(what, valueText, "unexpected unit \"" + unit + "\"");
    double target = parsedTarget->value;

    double n0 = low->value;
    double n1 = high->value;
    double resolution = std::max(low->resolution, high->resolution);
    // The display rounds, so a target may lie half a last digit outside the ends. With a range
    // shown as 0.0 to 10.0, 10.04 is accepted and then clamped to 10.0.
    double tolerance = 0.5 * resolution;
    double lo = std::min(n0, n1);
    double hi = std::max(n0, n1);
    if (target < lo - tolerance || target > hi + tolerance)
        failValue(what, valueText,
                  "outside the parameter's range " + trimmed(display(0.0f)) + " to " +
                      trimmed(display(1.0f)));
    target = std::clamp(target, lo, hi);
    // Equal ends leave no slope, and the straight-line formula below would divide by zero.
    if (n0 == n1)
        return 0.0f;

    auto shownAt = [&](float v) {
        auto n = parseLeadingNumber(display(v));
        // A position that shows no number becomes NaN, which fails every comparison made with it
        // below.
        return n ? n->value : std::nan("");
    };

    bool linear = true;
    for (double v : {0.25, 0.5, 0.75}) {
        double expected = n0 + (n1 - n0) * v;
        double shown = shownAt(static_cast<float>(v));
        // Written as a negated test so that NaN also counts as not linear.
        if (!(std::fabs(shown - expected) <= resolution + 1e-9 * (hi - lo)))
            linear = false;
    }
    if (linear) {
        auto v = static_cast<float>(std::clamp((target - n0) / (n1 - n0), 0.0, 1.0));
        // The straight line is only a guess until the display confirms it; a mismatch falls
        // through to the bisection. On a range of 0 to 10, a target of 2.5 tries 0.25.
        if (std::fabs(shownAt(v) - target) <= tolerance + 1e-9 * (hi - lo))
            return v;
    }

    // Monotonic but not linear: find where the display first reaches the
    // target, and where it passes it, and take the middle of that stretch.
    bool rising = n1 > n0;
    auto atLeast = [&](float v) { return rising ? shownAt(v) >= target : shownAt(v) <= target; };
    auto beyond = [&](float v) { return rising ? shownAt(v) > target : shownAt(v) < target; };
    double a = firstWhere(atLeast).value_or(1.0);
    // If the display never passes the target, the stretch runs to the end of the range.
    double b = firstWhere(beyond).value_or(1.0);
    double best = a;
    // If whole numbers are shown and 3 appears from 0.30 to 0.40, the result is about 0.35. Should
    // the middle not show the target, the start of the stretch is used.
    if (std::fabs(shownAt(static_cast<float>(a)) - target) <= tolerance) {
        best = 0.5 * (a + b);
        if (std::fabs(shownAt(static_cast<float>(best)) - target) > tolerance)
            best = a;
    } else if (a > 0.0) {
        // The display jumps over the target: take the closer side of the jump.
        auto below = std::nextafter(static_cast<float>(a), 0.0f);
        if (std::fabs(shownAt(below) - target) < std::fabs(shownAt(static_cast<float>(a)) - target))
            best = below;
    }
    return static_cast<float>(best);
}

} // namespace tesvaro
