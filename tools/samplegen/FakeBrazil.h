#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QtGlobal>

// A small deterministic generator (splitmix64): the same seed gives the same values with
// every compiler and standard library.
class Prng {
public:
    explicit Prng(quint64 seed) : state_(seed) {}
    quint64 next();
    int below(int bound);  // 0 .. bound-1
    int between(int low, int high) { return low + below(high - low + 1); }
    template <typename T, int N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    quint64 state_;
};

// Fake but well-formed Brazilian personal and fiscal data. Every text is representable
// in WIN1252.
namespace fake {

QString personName(Prng& rng);  // "Maria da Conceição Araújo"
QString firstName(Prng& rng);
QString companyName(Prng& rng);  // "Padaria São João Ltda"
QString tradeName(Prng& rng);
QString digits(Prng& rng, int count);
QString cpf(Prng& rng);   // "123.456.789-09", valid check digits
QString cnpj(Prng& rng);  // "12.345.678/0001-95", valid check digits
QString rg(Prng& rng);
QString stateRegistration(Prng& rng);
QString street(Prng& rng);  // "Rua Conceição de Almeida"
QString streetWithNumber(Prng& rng);
QString houseNumber(Prng& rng);
QString complement(Prng& rng);
QString district(Prng& rng);
QString city(Prng& rng);
QString cep(Prng& rng);    // "01310-100"
QString phone(Prng& rng);  // "(11) 98765-4321"
QString email(Prng& rng, const QString& name);
QString login(Prng& rng, const QString& name);
QString password(Prng& rng);
QString productName(Prng& rng);
QString note(Prng& rng);       // a free text naming a person
QString history(Prng& rng);    // a financial history line naming a person or company
QString accessKey(Prng& rng);  // 44 digits
QString hexToken(Prng& rng, int length);
QDate date(Prng& rng);
QString amount(Prng& rng);  // "1234.56"
// An XML document like the stored NF-e, CT-e and MDF-e: root "nfeProc", "cteProc" or
// "mdfeProc", naming an issuer and a recipient.
QString fiscalXml(Prng& rng, const QString& kind);
QByteArray attachment(Prng& rng);  // a small PDF-like binary

bool isValidCpf(const QString& text);   // formatted or digits only
bool isValidCnpj(const QString& text);  // formatted or digits only

}  // namespace fake
