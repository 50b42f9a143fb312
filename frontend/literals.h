// The front end's constant texts and record templates: everything it writes, exactly.
#pragma once

#include <string_view>

#include "services/record_template.h"

namespace pageout::frontend {

using services::Begin;
using services::Column;
using services::Element;
using services::End;
using services::HoldMark;
using services::Literal;
using services::RecordBreak;
using services::RightMove;
using services::TextField;

// --- List-line items --------------------------------------------------------------------------
inline constexpr std::string_view kBlankItem = " ";
// Written between two blank items whenever the prompted name is blank, its existence test fails or
// the file is missing; the prompt then comes back.
inline constexpr std::string_view kFileNameError = "ERROR ON FILENAME INPUT!  TRY AGAIN.";
// The legend goes out once, before the first layout question; any reply other than N, n, Q or q
// counts as yes, an empty one too.
inline constexpr std::string_view kLegendYes = "     <Enter> for yes";
inline constexpr std::string_view kLegendNo = "     <N> for no";
inline constexpr std::string_view kLegendQuit = "     <Q> to quit";
// Written between blank items on a quit reply, after which the run returns the normal exit status
// without composing a command.
inline constexpr std::string_view kFarewell = "EXITING PROGRAM";

// --- Banner -----------------------------------------------------------------------------------
inline constexpr std::string_view kRule =
    "==========================================================================";
// Head and tail go out as one record, together as wide as the rule.
inline constexpr std::string_view kUsageHead =
    " EXECUTE THE\" PROGRAM BY TYPING -  PAGEOUT 'FILENAME' - THE";
inline constexpr std::string_view kUsageTail = " DEFAULTS ARE: ";
inline constexpr std::string_view kDefaultPdf =
    " 1: PDF FILE CREATION FOR VIEWING & PRINTING TO ANY PRINTER";
inline constexpr std::string_view kDefaultLandscape = " 2: LANDSCAPE WITH A MAXIMUM OF 132 COLUMNS";

// These pin each text's width so an edit that changes it fails to compile; for example 59 + 15 =
// 74, the head and tail matching the rule.
static_assert(kRule.size() == 74 && kUsageHead.size() == 59 && kUsageTail.size() == 15);
static_assert(kDefaultPdf.size() == 59 && kDefaultLandscape.size() == 43);

// Two empty records: the move alone does not extend the first.
inline constexpr Element kBlankLinesTemplate[] = {Begin(), RightMove(1), RecordBreak(), End()};

// One record per line below.
// clang-format off
inline constexpr Element kBannerTemplate[] = {
    Begin(),
    Literal(kRule), RecordBreak(),
    Literal(kUsageHead), Literal(kUsageTail), RecordBreak(),
    Column(7), Literal(kDefaultPdf), RecordBreak(),
    Column(7), Literal(kDefaultLandscape), RecordBreak(),
    Literal(kRule), RecordBreak(),
    RecordBreak(),
    RecordBreak(),
    End(),
};
// clang-format on

// --- Prompts and reads ------------------------------------------------------------------------
inline constexpr std::string_view kFileNamePromptText = " Name of file to be printed: ";
// Each question belongs to its entry of kLayouts and is offered in table order; after a no to the
// last one, the first comes back.
inline constexpr std::string_view kLandscapeQuestionText = " Landscape, 132 columns maximum? ";
inline constexpr std::string_view kPortrait132QuestionText = " Portrait, 132 columns maximum? ";
inline constexpr std::string_view kPortrait80QuestionText = " Portrait, 80 columns maximum? ";

// The texts keep their trailing blank, so a 29-character prompt leaves the reply to start right
// after it.
static_assert(kFileNamePromptText.size() == 29 && kLandscapeQuestionText.size() == 33);
static_assert(kPortrait132QuestionText.size() == 32 && kPortrait80QuestionText.size() == 31);

// Each prompt ends in HoldMark instead of a RecordBreak, unlike the banner's records, and
// pageout.cpp follows it at once with a read through kFieldRead.
inline constexpr Element kFileNamePrompt[] = {Begin(), Literal(kFileNamePromptText), HoldMark(),
                                              End()};
// The landscape question comes first because its layout is also the one a file named on the
// command line gets without any question.
inline constexpr Element kLandscapeQuestion[] = {Begin(), Literal(kLandscapeQuestionText),
                                                 HoldMark(), End()};
inline constexpr Element kPortrait132Question[] = {Begin(), Literal(kPortrait132QuestionText),
                                                   HoldMark(), End()};
inline constexpr Element kPortrait80Question[] = {Begin(), Literal(kPortrait80QuestionText),
                                                  HoldMark(), End()};

// One text field as wide as the field it is given: the file-name field or the answer field.
inline constexpr Element kFieldRead[] = {Begin(), TextField(), End()};

// --- Converter run ----------------------------------------------------------------------------
inline constexpr std::string_view kRedirection = " > OT.PDF";

}  // namespace pageout::frontend
