// Rows and the scoped transaction of the connection layer.
#include "store/db_connection.h"

bool CDbRow::IsNullAt(std::size_t column) const {
    return column >= m_values.size() || std::holds_alternative<std::monostate>(m_values[column]);
}

int64_t CDbRow::IntAt(std::size_t column) const {
    if (column >= m_values.size()) return 0;
    const int64_t* value = std::get_if<int64_t>(&m_values[column]);
    return value != nullptr ? *value : 0;
}

std::string CDbRow::TextAt(std::size_t column) const {
    if (column >= m_values.size()) return std::string();
    const std::string* value = std::get_if<std::string>(&m_values[column]);
    return value != nullptr ? *value : std::string();
}

CDbTransaction::CDbTransaction(CDbConnection& connection, TRANSACTION_t kind)
    : m_connection(connection), m_started(connection.Begin(kind)), m_open(m_started.Ok()) {}

CDbTransaction::~CDbTransaction() {
    if (m_open) m_connection.Rollback();
}

DbResult CDbTransaction::Commit() {
    if (!m_open)
        return m_started.Ok() ? DbResult{DB_FAILED, "transaction already ended"} : m_started;
    DbResult result = m_connection.Commit();
    // A commit that failed may have left the transaction open (SQLite keeps it on a busy
    // database); the destructor rolls it back, which is harmless where it has already ended.
    if (result.Ok()) m_open = false;
    return result;
}
