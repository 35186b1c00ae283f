#include "ui/lang_text.h"

#include "hotkeys/key_names.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace snapmoth {
namespace {

struct Text {
    int n;
    std::wstring_view french;
    std::wstring_view english;
};

// Number 16 is missing: it is put together at each call from the pieces below.
constexpr Text kTexts[] = {
    {0, L"Touche capture Vidéo", L"Vidéo capture Key"},
    {1, L"Touche capture Image", L"Image capture Key"},
    {2, L"Autre touche...", L"Other Key..."},
    {3, L"Capture", L"Capture"},
    {4, L"Fenêtre active", L"Active Window"},
    {5, L"Ecran complet", L"Entire Screen"},
    {6, L"Masquer", L"Mask"},
    {7, L"Quitter", L"Quit"},
    {9, L"Shot2Draw - Touche de raccourcis", L"Shot2Draw - HotKey"},
    {10, L"tapez la nouvelle touche que vous voulez configurer pour la capture d'écran",
     L"type the new key you want to coinfigurer screenshot"},
    {11, L"Votre touche Shot2Draw :", L"Your Shot2Draw Key :"},
    {12, L"Annuler", L"Undo"},
    {13, L"Appliquer", L"Apply"},
    {14, L"Erreur, aucune touche selectionnée", L"Error, no Key selected"},
    {15, L"Afficher au prochain démarrage", L"Show as next start"},
    {17, L"A propos de Snapmoth", L"About Snapmoth"},
    {19, L"Modifier", L"Modify"},
    {22, L"Désinstaller", L"Uninstall"},
    {30, L"Capture d'écran :", L"Capture screen :"},
    {31, L"Langue :", L"Language :"},
    {33, L"Selectionnez votre touche en préférant une touche que vous n'utilisez pas habituellement",
     L"Select your preferred key in a key that you do not normally use"},
    {35, L"Fichier de désinstallation non trouvé sur", L"No Uninstall file at"},
    {36, L"Ouvrir l'image écran avec :", L"Open Screenshot with :"},
    {37, L"Cliquez pour choisir un autre programme", L"Click to choice an other program"},
    {38, L"Shot2Film - Touche de raccourcis", L"Shot2Film - HotKey"},
    {39, L"tapez la nouvelle touche que vous voulez coinfigurer pour démarrer/arreter une capture vidéo",
     L"type the new key you want to coinfigurer start/stop video capture"},
    {40, L"Votre touche Shot2Film :", L"Your Shot2Film Key :"},
    {41, L"Voulez-vous enregistrer", L"Wuold you save"},
    {42, L"pour ouvrir les images écrans ?", L"for ScreenShot open ?"},
    {43, L"Sélection programme", L"Select program"},
    {44, L"pour ouvrir les vidéos ?", L"for Video open ?"},
    {45, L"Ouvrir la vidéo avec :", L"Open video with :"},
    {46, L"Tester avec ", L"Test with "},
    {kCaptureNotSavedText, L"Impossible d'enregistrer la capture :\r\n", L"Could not save the capture:\r\n"},
    {kCannotStartText, L"Impossible de démarrer :\r\n", L"Could not start:\r\n"},
    {kRecordingStoppedText, L"L'enregistrement s'est arrêté : une image n'a pas pu être écrite dans\r\n",
     L"The recording stopped: a picture could not be written to\r\n"},
    {kFramesKeptText, L"Les images de l'enregistrement sont restées dans\r\n",
     L"The pictures of the recording were kept in\r\n"},
    {kLeftoverFramesText,
     L"Un enregistrement a été interrompu avant de devenir une vidéo. Ses images sont restées dans\r\n",
     L"A recording was interrupted before it became a video. Its pictures are still in\r\n"},
    {kLeftoverQuestionText, L"\r\n\r\nFaire la vidéo maintenant ? (Non supprime les images.)",
     L"\r\n\r\nMake the video now? (No deletes the pictures.)"},
    {kNothingKeptText, L"L'enregistrement n'a laissé ni image ni vidéo : rien n'a pu être écrit dans\r\n",
     L"The recording left no picture and no video: nothing could be written to\r\n"},
    {kModifyImageKeyName, L"Modifier la touche Shot2Draw", L"Modify the Shot2Draw key"},
    {kModifyVideoKeyName, L"Modifier la touche Shot2Film", L"Modify the Shot2Film key"},
    {kHotkeysName, L"Touches de raccourci", L"Hotkeys"},
    {kKeyBoardName, L"Touches spéciales", L"Special keys"},
    {kPreviewName, L"Aperçu", L"Preview"},
    {kStopName, L"Arrêter", L"Stop"},
};

struct DescriptionPieces {
    std::wstring_view introduction;
    std::wstring_view hotkeys;
    std::wstring_view paintHint;
    std::wstring_view tryIt;    // ends with the bracket before the image hotkey's name
    std::wstring_view middle;   // between the two names
    std::wstring_view closing;
};

constexpr DescriptionPieces kFrenchDescription = {
    L"Snapmoth est la façon la plus simple de réaliser une copie d'écran ou vidéo d'écran et en faire ce que "
    L"vous voulez.",
    L"Définissez n'importe quelle touche de votre clavier comme touche de raccourci Snapmoth/Shot2Film. Votre "
    L"capture s'affichera dans votre programme préféré comme MSPaint ou Windows Media Player.",
    L"Depuis Paint, faites une sélection partielle, ajoutez du texte, puis enregistrez, imprimez ou envoyez "
    L"votre image écran par email très simplement.",
    L"Après avoir fermé cette fenêtre, essayez Shot2Draw en appuyant sur la touche [",
    L"] ou Shot2Film avec la touche [",
    L"].",
};

constexpr DescriptionPieces kEnglishDescription = {
    L"Snapmoth is the easiest way to make a screenshot or videoshot and do what you want.",
    L"Define any key on your keyboard as a shortcut key Snapmoth/Shot2Film. Your image/video will appear in "
    L"your favorite program like MsPaint or Windows Media Player.",
    L"Since Paint, make a partial selection, add text, then save, print or send your screen image via email "
    L"very easily.",
    L"After closing this window, try Shot2Draw pressing the [",
    L"] Key or Shot2Film with [",
    L"] Key.",
};

// The label shows a bare carriage return as a line break; no line feed goes with it.
constexpr wchar_t kLineBreak = L'\r';

std::wstring Description(const DescriptionPieces& p, std::int16_t imageKeyCode, std::int16_t videoKeyCode) {
    std::wstring text;
    text.append(p.introduction).append(1, kLineBreak);
    text.append(p.hotkeys).append(1, kLineBreak);
    text.append(p.paintHint).append(2, kLineBreak);
    text.append(p.tryIt).append(KeyName(imageKeyCode));
    text.append(p.middle).append(KeyName(videoKeyCode));
    text.append(p.closing);
    return text;
}

}  // namespace

std::wstring LangText(int n, std::int16_t language, std::int16_t imageKeyCode, std::int16_t videoKeyCode) {
    if (language != kFrench && language != kEnglish) return {};
    const bool french = language == kFrench;
    if (n == kDescriptionText) {
        return Description(french ? kFrenchDescription : kEnglishDescription, imageKeyCode, videoKeyCode);
    }
    const auto* text = std::find_if(std::begin(kTexts), std::end(kTexts), [n](const Text& t) { return t.n == n; });
    if (text == std::end(kTexts)) return {};
    return std::wstring(french ? text->french : text->english);
}

std::wstring Heading(std::wstring_view labelText) {
    std::wstring_view heading = labelText;
    while (!heading.empty() && (heading.back() == L' ' || heading.back() == L'\u00a0')) heading.remove_suffix(1);
    if (heading.ends_with(L':')) heading.remove_suffix(1);
    while (!heading.empty() && (heading.back() == L' ' || heading.back() == L'\u00a0')) heading.remove_suffix(1);
    return std::wstring(heading);
}

std::wstring LangText(int n, const Settings& settings) {
    return LangText(n, settings.LanguageNumber, settings.ImageKeyCode, settings.VideoKeyCode);
}

}  // namespace snapmoth
