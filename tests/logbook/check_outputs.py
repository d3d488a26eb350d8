#!/usr/bin/env python3
"""Checks the logbook's sample outputs with tools no one here wrote.

usage: check_outputs.py <logbook_samples program> <output dir>

PDFs: qpdf --check, pdffonts (both faces embedded), pdfinfo (page count, A4 portrait, no metadata),
pdftotext (title, header fields, names, grouped NIKs, page footers). CSV: Python's csv module
(14 columns, expected rows), byte-order mark first, CR LF row ends. JSON: parses, keys in order.
"""
import csv
import io
import json
import os
import re
import subprocess
import sys

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(*args):
    result = subprocess.run(args, capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def page_text(pdf, page):
    rc, out = run("pdftotext", "-f", str(page), "-l", str(page), "-layout", pdf, "-")
    check(rc == 0, f"pdftotext failed on {pdf} page {page}")
    return out


def check_pdf(pdf, pages):
    rc, out = run("qpdf", "--check", pdf)
    check(rc == 0 and "No syntax or stream encoding errors" in out, f"qpdf --check {pdf}: {out}")

    rc, out = run("pdffonts", pdf)
    embedded = {line.split()[0] for line in out.splitlines()[2:]
                if len(line.split()) > 4 and line.split()[-5] == "yes"}
    for face in ("PlusJakartaSans-Medium", "PlusJakartaSans-SemiBold"):
        check(any(name.endswith(face) for name in embedded), f"{pdf}: {face} not embedded ({out})")
    check(len(out.splitlines()) == 4, f"{pdf}: fonts other than the two faces: {out}")

    rc, out = run("pdfinfo", "-f", "1", "-l", str(pages), pdf)
    check(re.search(rf"^Pages:\s+{pages}$", out, re.M) is not None, f"{pdf}: expected {pages} pages: {out}")
    for field in ("Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate"):
        check(re.search(rf"^{field}:", out, re.M) is None, f"{pdf}: metadata {field} set: {out}")
    check(re.search(r"^Metadata Stream:\s+no$", out, re.M) is not None, f"{pdf}: metadata stream: {out}")
    sizes = re.findall(r"Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts", out)
    check(len(sizes) == pages, f"{pdf}: page sizes missing: {out}")
    for w, h in sizes:
        check(abs(float(w) - 595.28) < 1 and abs(float(h) - 841.89) < 1, f"{pdf}: not A4 portrait: {w} x {h}")

    for page in range(1, pages + 1):
        text = page_text(pdf, page)
        check("LOGBOOK PENYALURAN PANGKALAN LPG 3 KG" in text, f"{pdf} page {page}: title missing")
        check(f"Halaman {page} / {pages}" in text, f"{pdf} page {page}: footer missing")
        check(("TOTAL PENJUALAN" in text) == (page == pages), f"{pdf} page {page}: summary on the wrong page")
        check(("Nama Agen Penyuplai" in text) == (page == 1), f"{pdf} page {page}: first-page header wrong")
        check(("Alamat :" in text) == (page == 1), f"{pdf} page {page}: address on a later page")


def main():
    program, out_dir = sys.argv[1], sys.argv[2]
    rc, out = run(program, out_dir)
    if rc != 0:
        print(f"sample writer failed: {out}")
        return 1

    pdf1 = os.path.join(out_dir, "logbook-1page.pdf")
    pdf2 = os.path.join(out_dir, "logbook-2pages.pdf")
    pdf20 = os.path.join(out_dir, "logbook-20pages.pdf")
    check_pdf(pdf1, 1)
    check_pdf(pdf2, 2)
    check_pdf(pdf20, 20)
    # Each status symbol is drawn once and replayed, and the fonts are subset.
    check(os.path.getsize(pdf20) < 400 * 1024, f"20-page logbook is {os.path.getsize(pdf20)} bytes")

    first = page_text(pdf2, 1)
    for needle in ("Nama Pangkalan : Pangkalan Sumber Rejeki", "No. Reg Pangkalan : REG-0042/2026",
                   "Alamat : Jl. Melati No. 12, RT 03/RW 05, Kelurahan Sukamaju",
                   "Nama Agen Penyuplai : PT Agen Gas Nusantara", "Tanggal : 5/1/2026",
                   "Rumah Tangga", "Usaha Mikro", "Lainnya", "Stok Awal", "Penerimaan", "Paraf Supir",
                   "SITI AMINAH", "BUDI SANTOSO", "320123 456789 0123", "317400 001111 2222",
                   "Tidak Titip", "Titip Tabung", "Belum Titip", "Nama Pembeli / NIK", "Pembayaran"):
        check(needle in first, f"page 1 lacks {needle!r}")
    second = page_text(pdf2, 2)
    for needle in ("Nama Pangkalan : Pangkalan Sumber Rejeki", "Tanggal : 5/1/2026",
                   "No. Reg Pangkalan : REG-0042/2026", "Nama Agen : PT Agen Gas Nusantara", "16", "20"):
        check(needle in second, f"page 2 lacks {needle!r}")
    check(re.search(r"TOTAL PENJUALAN\s+3\s+Tbg", second) is not None, "summary total is not 3")

    # Stock figures: from the cylinder journal when it holds the delivery's receipt, else blank.
    pdf_stock = os.path.join(out_dir, "logbook-stock.pdf")
    check_pdf(pdf_stock, 1)
    stock = " ".join(page_text(pdf_stock, 1).split())
    check("Stok Awal : 17 Tbg" in stock, "stock logbook lacks 'Stok Awal : 17 Tbg'")
    check("Penerimaan : 12 Tbg" in stock, "stock logbook lacks 'Penerimaan : 12 Tbg'")
    plain = " ".join(first.split())
    check("Stok Awal : Tbg" in plain and "Penerimaan : Tbg" in plain, "stock figures not blank without a journal")

    raw = open(os.path.join(out_dir, "orders.csv"), "rb").read()
    check(raw.startswith(b"\xef\xbb\xbf\"ID pesanan\""), "CSV does not start with the BOM and the first header")
    check(raw.endswith(b"\r\n"), "CSV does not end with CR LF")
    check(b"\n" not in raw.replace(b"\r\n", b""), "CSV has a bare line feed")
    rows = list(csv.reader(io.StringIO(raw.decode("utf-8-sig"), newline="")))
    check(len(rows) == 4, f"CSV has {len(rows)} rows")
    check(all(len(r) == 14 for r in rows), "CSV rows without 14 columns")
    check(rows[0][2] == "NIK" and rows[0][13] == "Histori perpindahan", f"CSV header: {rows[0]}")
    check(rows[1][1] == "'=HYPERLINK(\"X\")", f"formula name not neutralised: {rows[1][1]!r}")
    check(rows[1][2] == "'320123 456789 0123", f"NIK cell: {rows[1][2]!r}")
    check(rows[2][1] == "ANI \"KECIL\"" and rows[2][2] == "", f"quote or empty NIK: {rows[2][:3]}")
    check(rows[3][11] == "Ya", "cancelled unit missing from the CSV")
    check(rows[1][5] == "2026-01-05T01:00:00.000Z" and rows[1][13] == "[]", f"timestamp/history: {rows[1]}")

    text = open(os.path.join(out_dir, "export.json"), encoding="utf-8").read()
    document = json.loads(text)
    check(list(document.keys()) == ["format", "version", "ledger"], f"JSON keys: {list(document)}")
    check(document["format"] == "korvila-owner-export" and document["version"] == 1, "JSON header values")
    check(len(document["ledger"]["units"]) == 3, "JSON units")
    check(text.startswith('{\n  "format": "korvila-owner-export",\n') and text.endswith("}"), "JSON layout")

    for f in failures:
        print("FAIL:", f)
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
