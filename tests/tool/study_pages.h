// What lies on each page of a study, read straight from its file: each page
// is decrypted as SQLCipher 3 writes it (PBKDF2-HMAC-SHA1 over the file's
// salt, AES-256-CBC, 1,024-byte pages with 48 bytes of IV and MAC) and its
// B-tree parsed, without SQLite. The damage tests use it to know, apart from
// the code under test, which rows a damaged page takes with it.
#ifndef MEROVIN_TESTS_TOOL_STUDY_PAGES_H
#define MEROVIN_TESTS_TOOL_STUDY_PAGES_H

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace tooltest {

struct StudyPage {
    int type = 0;                 // 2, 5, 10, 13: interior/leaf index/table pages; 0 other
    std::string tree;             // the table or index whose B-tree holds it
    std::set<std::int64_t> rows;  // table pages: the ids of every row beneath it
    bool root = false;
};

class StudyPages {
public:
    // file: the study's bytes; roots: each table's and index's root page.
    StudyPages(const std::string& file, const std::string& key, const std::map<std::string, int>& roots);
    const std::map<int, StudyPage>& pages() const { return pages_; }
    int count() const { return count_; }

private:
    std::string Decrypt(int page) const;
    void Walk(int page, const std::string& tree, bool root, std::set<std::int64_t>* rows);

    std::string file_;
    unsigned char key_[32] = {};
    int count_ = 0;
    std::map<int, StudyPage> pages_;
};

}  // namespace tooltest

#endif
