"""Credential shapes are masked in report text; ordinary prose and code are not."""

import pytest

from proofmark_core.report.redact import may_hold_secret, redact

# Made up, and assembled here so that no scanner takes this file for a leak.
GITHUB_TOKEN = "ghp_" + "a1B2c3D4" * 4 + "e5F6"
PEM = ("-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA7\nq2Xz==\n"
       "-----END RSA PRIVATE KEY-----")


@pytest.mark.parametrize(("text", "expected"), [
    (f"key:\n{PEM}\nafter", "key:\n[redacted]\nafter"),
    ("cut: -----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\u2026", "cut: [redacted]"),
    ("export AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE", "export AWS_ACCESS_KEY_ID=[redacted]"),
    ("id ASIAIOSFODNN7EXAMPLE.", "id [redacted]."),
    (f"git push https://{GITHUB_TOKEN}@github.com/a/b", "git push https://[redacted]@github.com/a/b"),
    ("github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz", "[redacted]"),
    ("OPENAI_API_KEY: sk-proj-AbCdEfGhIjKlMnOpQrStUv12", "OPENAI_API_KEY: [redacted]"),
    ("sk-ant-api03-abcdefghijklmnopqrstu", "[redacted]"),
    ("SLACK xoxb-1234567890-abcdefghij and xoxp-0987654321-zyx", "SLACK [redacted] and [redacted]"),
    ('curl -H "Authorization: Bearer eyJhbGciOi.J9.x" url',
     'curl -H "Authorization: Bearer [redacted]" url'),
    ("authorization=basic dXNlcjpwYXNz", "authorization=basic [redacted]"),
    ("paſſword=hunter22 (a long s is an s to a pattern that ignores case)",
     "paſſword=[redacted] (a long s is an s to a pattern that ignores case)"),
    ("header bearer abcdef0123456789abcdef", "header bearer [redacted]"),
    ("mysql --password=hunter2 db", "mysql --password=[redacted] db"),
    ("DB_PASSWORD='s3 cr3t' ./run", "DB_PASSWORD=[redacted] ./run"),
    ("https://host/cb?token=abc123&next=1", "https://host/cb?token=[redacted]&next=1"),
    ("GITHUB_TOKEN = x9y8z7", "GITHUB_TOKEN = [redacted]"),
    (f"token={GITHUB_TOKEN}, next", "token=[redacted], next"),
    (f"Authorization: Bearer {GITHUB_TOKEN}", "Authorization: Bearer [redacted]"),
])
def test_each_credential_shape_is_masked(text, expected):
    assert redact(text) == expected
    assert may_hold_secret(f"before\n{text}\nafter")  # what the report writer looks at first


@pytest.mark.parametrize("text", [
    "Added `src/app.py` and ran `pytest -q`: 12 passed.",
    "Used scikit-learn and sk-learn style names; tokens=5 max_tokens=100",
    "The bearer of this note; basic auth is off; password reset flow documented.",
    'curl -H "Authorization: Bearer $TOKEN" and token=${TOKEN} and password=%PASS%',
    "ghp_short and AKIA1234 and sk-short are too short to be keys",
    "-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkq\n-----END PUBLIC KEY-----",
    "def tokenize(text): return text.split(token_sep)",
    "",
])
def test_ordinary_text_is_untouched(text):
    assert redact(text) == text
