#include "testing/FakeFileSaveDialog.h"

namespace korvila {

QCoro::Task<std::optional<QString>> FakeFileSaveDialog::chooseSavePath(QString title, QString suggestedName,
                                                                       QString extension)
{
    requests_.append({title, suggestedName, extension});
    if (answer_.isEmpty())
        co_return std::nullopt;
    // Copied explicitly: g++ 12 moves from a member named in co_return.
    const QString answer = answer_;
    co_return answer;
}

} // namespace korvila
