#pragma once

// The environment variables through which the stand-ins built beside the wizard are scripted.
// Plain character arrays, so that the card library stand-in, which has no Qt, can read them too.

// A file the partner program stand-in appends its arguments to, one run a line, instead of
// showing its window.
constexpr char kPartnerRecordVariable[] = "ZAVIX_YAOFFER_RECORD";

// A file the demo product writes its own path to, instead of showing its window: proof that the
// wizard started it.
constexpr char kDemoProductMarkerVariable[] = "ZAVIX_DEMO_PRODUCT_MARKER";

// The recording card library: the file each call is logged to, the text first_method hands back,
// and what cryptsend returns.
constexpr char kCardLogVariable[] = "ZAVIX_TEST_CARD_LOG";
constexpr char kCardContextVariable[] = "ZAVIX_TEST_CARD_CONTEXT";
constexpr char kCardResultVariable[] = "ZAVIX_TEST_CARD_RESULT";

// The planted libraries (a card library and a Qt plugin that nothing may load): the file each
// writes as soon as it is loaded, proof that the wizard ran its code.
constexpr char kPlantedMarkerVariable[] = "ZAVIX_TEST_PLANTED_MARKER";
