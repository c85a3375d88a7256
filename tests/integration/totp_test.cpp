// The second factor through the real binary, with an independent client
// (python3's pyotp) computing the codes from the secret the enrolment shows:
// enrolment confirmed by a code, the code step of a login, codes that are
// wrong, spent or out of their window, single-use recovery codes and the
// guess limit.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/wiki_fixture.h"

namespace {

class Totp : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        // Debian's package installs for Debian's own interpreter, which may
        // not be the first on the search path.
        for (std::string py : {std::string("/usr/bin/python3"), program_path("python3")})
            if (!py.empty() && python.empty() && run_program({py, "-c", "import pyotp"}) == 0)
                python = py;
        if (python.empty())
            GTEST_SKIP() << "python3-pyotp is not installed (scripts/bootstrap installs it)";
        write_user("HansMeier", "Ich bin Hans.", hash_of("hanspasswort"));
    }

    // The code of the secret at the moment t, as the phone's app makes it.
    std::string code_at(const std::string &secret, time_t t) {
        std::string out;
        run_program({python, "-c",
                     "import pyotp,sys; print(pyotp.TOTP(sys.argv[1]).at(int(sys.argv[2])))",
                     secret, std::to_string(static_cast<long long>(t))},
                    &out);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    // Enrols Hans: the secret from the page, confirmed with its current
    // code. Fills recovery with the codes shown.
    std::string enrol(const std::string &cookies) {
        HttpResponse start = post("/Settings/HansMeier", "totpstart=1", cookies);
        EXPECT_EQ(start.status, 200);
        std::smatch m;
        if (!std::regex_search(start.body, m,
                               std::regex("<code class=\"totpsecret\">([A-Z2-7]{32})</code>")))
            return "";
        std::string secret = m[1];
        EXPECT_NE(start.body.find("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"qrcode\""),
                  std::string::npos);
        HttpResponse done =
            post("/Settings/HansMeier", "totpconfirm=1&totpcode=" + code_at(secret, time(nullptr)),
                 cookies);
        EXPECT_EQ(done.status, 200) << done.body;
        std::regex code("[A-Z2-7]{4}-[A-Z2-7]{4}-[A-Z2-7]{4}");
        for (auto it = std::sregex_iterator(done.body.begin(), done.body.end(), code);
             it != std::sregex_iterator(); ++it)
            recovery.push_back(it->str());
        return secret;
    }

    // The password step; the token of the code form, empty when none came.
    std::string password_step(HttpResponse *got = nullptr) {
        HttpResponse r = post("/Wiki/StartPage", form_body({{"username", "HansMeier"},
                                                            {"password", "hanspasswort"},
                                                            {"returnto", "/Wiki/HansMeier"}}));
        if (got) *got = r;
        EXPECT_TRUE(r.cookies().empty()) << "the password alone set cookies";
        std::smatch m;
        if (!std::regex_search(r.body, m, std::regex("name=\"totptoken\" value=\"([^\"]+)\"")))
            return "";
        return m[1];
    }

    HttpResponse code_step(const std::string &token, const std::string &code) {
        return post(
            "/Wiki/StartPage",
            form_body({{"totptoken", token}, {"totpcode", code}, {"returnto", "/Wiki/HansMeier"}}));
    }

    std::vector<std::string> recovery;
    std::string python;
};

TEST_F(Totp, EnrolThenLogInWithPasswordAndCode) {
    ASSERT_TRUE(start()) << stderr_text();
    std::string hans = login("HansMeier", "hanspasswort");
    ASSERT_FALSE(hans.empty());
    // Before enrolment the home page only offers to set it up.
    EXPECT_NE(get("/Wiki/HansMeier", hans).body.find("name=\"totpstart\""), std::string::npos);
    std::string secret = enrol(hans);
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(recovery.size(), 10u);
    EXPECT_EQ(std::set<std::string>(recovery.begin(), recovery.end()).size(), 10u);
    // The properties file holds neither the secret nor a recovery code as
    // shown.
    std::string met = read_file(pagedir + "/HansMeier.met");
    EXPECT_NE(met.find("\ntotp: "), std::string::npos) << met;
    EXPECT_EQ(met.find(secret), std::string::npos);
    EXPECT_EQ(met.find(recovery[0]), std::string::npos);
    EXPECT_EQ(met.find(recovery[0].substr(0, 4) + recovery[0].substr(5, 4)), std::string::npos);

    HttpResponse form;
    std::string token = password_step(&form);
    ASSERT_FALSE(token.empty()) << form.body;
    EXPECT_EQ(form.status, 200);
    EXPECT_NE(form.body.find("Best\xC3\xA4tigungscode"), std::string::npos);
    EXPECT_EQ(form.body.find("name=\"password\""), std::string::npos);
    // The next step's code: the confirmation spent the current one.
    std::string code = code_at(secret, time(nullptr) + 30);
    HttpResponse in = code_step(token, code);
    EXPECT_EQ(in.status, 303) << in.body;
    EXPECT_TRUE(in.header("Location").ends_with("/Wiki/HansMeier")) << in.header("Location");
    std::string cookies = in.cookie_header();
    ASSERT_FALSE(cookies.empty());
    EXPECT_NE(get("/Wiki/HansMeier", cookies).body.find("name=\"totpoff\""), std::string::npos);

    // Refused codes: each says why, sets no cookie and counts in the audit log.
    std::string wrong = "000000";
    for (int d = -1; d <= 3; d++)
        if (code_at(secret, time(nullptr) + 30 * d) == wrong) wrong = "999999";
    struct Case {
        const char *what;
        std::string code, message;
    } cases[] = {
        {"wrong", wrong, "falsch oder abgelaufen"},
        {"reused", code, "schon verwendet"},
        {"two steps ahead", code_at(secret, time(nullptr) + 90), "falsch oder abgelaufen"},
        {"empty", "", "Bitte geben Sie den Best"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HttpResponse r = code_step(token, c.code);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.cookies().empty());
        EXPECT_NE(r.body.find(c.message), std::string::npos) << r.body;
        // The code form again, for another try.
        EXPECT_NE(r.body.find("name=\"totptoken\""), std::string::npos);
    }
    // A forged token is no login either, whatever the code.
    std::string forged = token;
    forged.back() = forged.back() == '0' ? '1' : '0';
    HttpResponse f = code_step(forged, code_at(secret, time(nullptr) + 30));
    EXPECT_TRUE(f.cookies().empty());
    EXPECT_NE(f.body.find("abgelaufen"), std::string::npos);
    std::string audit = read_file(root + "/audit.log");
    EXPECT_NE(audit.find("\ttotp-enabled\t"), std::string::npos) << audit;
    EXPECT_NE(audit.find("\ttotp-failed\t"), std::string::npos);
}

TEST_F(Totp, RecoveryCodeWorksOnceAndDisablingNeedsProof) {
    ASSERT_TRUE(start()) << stderr_text();
    std::string secret = enrol(login("HansMeier", "hanspasswort"));
    ASSERT_EQ(recovery.size(), 10u);
    std::string token = password_step();
    ASSERT_FALSE(token.empty());
    // Typed in lower case and without dashes it is the same code.
    std::string typed;
    for (char c : recovery[3])
        if (c != '-') typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    HttpResponse in = code_step(token, typed);
    ASSERT_EQ(in.status, 303) << in.body;
    std::string cookies = in.cookie_header();
    HttpResponse again = code_step(password_step(), recovery[3]);
    EXPECT_TRUE(again.cookies().empty());
    EXPECT_NE(again.body.find("falsch"), std::string::npos);
    EXPECT_EQ(code_step(password_step(), recovery[4]).status, 303);
    EXPECT_NE(read_file(root + "/audit.log").find("\trecovery-used\t"), std::string::npos);

    // Turning it off: a wrong password changes nothing; the right one does.
    HttpResponse no = post("/Settings/HansMeier", "totpoff=1&totppassword=falsch", cookies);
    EXPECT_EQ(no.status, 403);
    EXPECT_NE(read_file(pagedir + "/HansMeier.met").find("\ntotp: "), std::string::npos);
    HttpResponse off = post("/Settings/HansMeier", "totpoff=1&totppassword=hanspasswort", cookies);
    EXPECT_EQ(off.status, 200) << off.body;
    std::string met = read_file(pagedir + "/HansMeier.met");
    EXPECT_EQ(met.find("totp"), std::string::npos) << met;
    EXPECT_EQ(met.find("recovery"), std::string::npos) << met;
    // The password alone logs in again.
    EXPECT_FALSE(login("HansMeier", "hanspasswort").empty());
    EXPECT_NE(read_file(root + "/audit.log").find("\ttotp-disabled\t"), std::string::npos);
}

TEST_F(Totp, RecoveryCodesOutliveALostWikiSecret) {
    ASSERT_TRUE(start()) << stderr_text();
    std::string secret = enrol(login("HansMeier", "hanspasswort"));
    ASSERT_EQ(recovery.size(), 10u);
    // The secret in the properties file is wrapped with the wiki's own one:
    // without it the app's codes are of no use, the recovery codes still are.
    stop();
    ASSERT_TRUE(std::filesystem::remove(pagedir + "/.tarnwell-secret"));
    ASSERT_TRUE(start()) << stderr_text();
    HttpResponse app = code_step(password_step(), code_at(secret, time(nullptr) + 30));
    EXPECT_TRUE(app.cookies().empty());
    EXPECT_EQ(code_step(password_step(), recovery[0]).status, 303);
}

TEST_F(Totp, GuessingCodesHitsTheLimit) {
    ASSERT_TRUE(start()) << stderr_text();
    std::string secret = enrol(login("HansMeier", "hanspasswort"));
    ASSERT_FALSE(secret.empty());
    std::string token = password_step();
    ASSERT_FALSE(token.empty());
    std::set<std::string> valid;
    for (int d = -2; d <= 2; d++)
        valid.insert(code_at(secret, time(nullptr) + 30 * d));
    int status = 0, tries = 0;
    for (int guess = 100000; tries < 30 && status != 429; guess++) {
        if (valid.count(std::to_string(guess))) continue;
        status = code_step(token, std::to_string(guess)).status;
        tries++;
    }
    EXPECT_EQ(status, 429);
    EXPECT_LE(tries, 10);
    // While refused, even the right code logs nobody in, and a new password
    // step does not start the count again.
    HttpResponse right = code_step(token, code_at(secret, time(nullptr) + 30));
    EXPECT_EQ(right.status, 429);
    EXPECT_TRUE(right.cookies().empty());
    EXPECT_FALSE(right.header("Retry-After").empty());
    EXPECT_EQ(post("/Wiki/StartPage", "username=HansMeier&password=hanspasswort").status, 429);
}

TEST_F(Totp, RequiredOfAdministratorsTheyAreSentToEnrolmentFirst) {
    config["General"]["admintotp"] = "yes";
    config["Administration"]["chef"] = "HansMeier";
    write_user("EvaKlein", "Ich bin Eva.", hash_of("evapasswort"));
    ASSERT_TRUE(start()) << stderr_text();
    std::string hans = login("HansMeier", "hanspasswort");
    ASSERT_FALSE(hans.empty());
    const std::string notice = "Als Administrator brauchen Sie einen zweiten Faktor";
    // Whatever he asks for, he gets his own home page's setup.
    for (const char *path : {"/Wiki/EvaKlein", "/Edit/EvaKlein", "/Wiki/StartPage"}) {
        SCOPED_TRACE(path);
        HttpResponse r = get(path, hans);
        EXPECT_NE(r.body.find(notice), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("name=\"totpstart\""), std::string::npos);
        EXPECT_EQ(r.body.find("Ich bin Eva."), std::string::npos);
    }
    // Users who are no administrators are not asked.
    std::string eva = login("EvaKlein", "evapasswort");
    EXPECT_EQ(get("/Wiki/StartPage", eva).body.find(notice), std::string::npos);
    // Once it is set up, the wiki is his again.
    ASSERT_FALSE(enrol(hans).empty());
    HttpResponse after = get("/Wiki/EvaKlein", hans);
    EXPECT_EQ(after.body.find(notice), std::string::npos);
    EXPECT_NE(after.body.find("Ich bin Eva."), std::string::npos);
}

} // namespace
