#pragma once
// Translations of the user interface: finds the installed translation files
// and switches the language by installing Qt translators.

#include <zomra/framework/Service.h>

#include <QString>
#include <QStringList>

#include <memory>

class QTranslator;

namespace velkad {

class TextService : public zomra::Service {
public:
    // Lists the translation files of translationDir (by default the
    // program's "resources/translations"); English is selected. A ".qm" file
    // that is neither "common_text_<code>.qm" nor "qt_<code>.qm" is skipped
    // with a warning.
    TextService();
    explicit TextService(const QString& translationDir);
    ~TextService() override;

    // The codes with a translation of the program's texts, then "en".
    QStringList languages() const;
    QString selectedLanguage() const;
    // True when the language is now in effect; false when it already was,
    // is not listed, or its translation of the program's texts fails to load.
    bool selectLanguage(const QString& language);

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

class TextService::Impl {
public:
    explicit Impl(const QString& translationDir);
    ~Impl();

    void findLanguages();
    bool selectLanguage(const QString& language);
    bool selectQtLanguage();
    void removeTranslatorZomra();
    void removeTranslatorQt();
    static QString getMainLocale(const QString& language);

    QString translationDir;
    QStringList languages;
    QString selectedLanguage;
    QTranslator* translatorZomra = nullptr;
    QTranslator* translatorQt = nullptr;
};

} // namespace velkad
