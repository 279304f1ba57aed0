#pragma once

#include "SampleData.h"

#include <vector>

// What goes into one column of a generated row.
enum class Fill {
    Key,         // 1, 2, 3, ...: the row's number
    Code,        // a code of its own, never equal to the key
    ParentCode,  // the Code of row (n + 1) / 2 of the parent table: two children per parent
    Ref,         // a row number of some other table
    Person,
    FirstName,
    Company,
    TradeName,
    Cpf,
    Cnpj,
    CpfOrCnpj,
    Rg,
    StateRegistration,
    Street,
    StreetWithNumber,
    HouseNumber,
    Complement,
    District,
    City,
    Cep,
    Phone,
    Email,
    Login,
    Password,
    Product,
    Note,
    History,
    ChangeLog,
    BankAccount,
    Certificate,
    Token,
    AccessKey,
    NfeXml,
    CteXml,
    MdfeXml,
    Attachment,
    FileName,
    Website,
    Path,
    Imei,
    IpAddress,
    Description,  // a plain business description ("Grupo Santos", "Aplicação CDB")
    SubAccount,
    Date,
    Timestamp,
    Amount,
    Flag,
};

struct SampleColumn {
    const char* name;
    Fill fill;
};

struct SampleTable {
    const char* name;
    std::vector<SampleColumn> columns;
};

const std::vector<SampleTable>& sampleTables(SampleKind kind);
