/*
 * Keeps the page addresses as compile-time strings that including sources share, each written out
 * in full.
 */
#pragma once
// The product's web pages the window opens.

namespace web_address {

inline constexpr char kHomePage[] = "https://pellorn.example.org";
inline constexpr char kCredits[] = "https://pellorn.example.org/credits";

inline constexpr char kSubmitIdea[] = "https://pellorn.example.org/feedback";
inline constexpr char kDocumentation[] = "https://pellorn.example.org/docs";
// This page lies below the documentation page, but nothing derives one from the other; if the
// documentation moves, both need changing.
inline constexpr char kTutorials[] = "https://pellorn.example.org/docs/getting-started";
inline constexpr char kTelemetryDocs[] = "https://pellorn.example.org/docs/telemetry";
inline constexpr char kSupportForums[] = "https://pellorn.example.org/forums";

// The home screen's help links.
inline constexpr char kGettingStartedTutorials[] = "https://pellorn.example.org/pellorn/getting-started#tutorials";
// Not the same page as kSupportForums above, so the two are not interchangeable.
inline constexpr char kForum[] = "https://forum.pellorn.example.org/forum/morvo-pellorn";
inline constexpr char kSupport[] = "https://support.pellorn.example.org/";
inline constexpr char kIdeas[] = "https://pellorn.example.org/ideas/pellorn/";
// Equals kHomePage except for the closing slash.
inline constexpr char kMakerSite[] = "https://pellorn.example.org/";

}  // namespace web_address
