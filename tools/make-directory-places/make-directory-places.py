#!/usr/bin/env python3
"""Writes units/directory/UDirectoryPlaces.cpp: the country names by ISO code and the city
folders of the built-in directory with their country, region and coordinates, so that a
directory built from station records files its stations into the same places.

Usage: make-directory-places.py STATIONS.XML CITIES.TSV ISO_3166-1.JSON OUT.cpp
(STATIONS.XML is the unpacked resources/stations.tar.xz; ISO_3166-1.JSON comes with the
iso-codes package: /usr/share/iso-codes/json/iso_3166-1.json.)
"""
import json
import sys
import xml.etree.ElementTree as ET

# Captions of the built-in tree where they differ from the ISO common names.
OVERRIDES = {
    'VA': 'Vatican City', 'FK': 'Falkland Islands', 'TL': 'East Timor', 'XK': 'Kosovo',
    'CG': 'Republic of the Congo', 'CD': 'Democratic Republic of the Congo',
    'VI': 'U.S. Virgin Islands', 'CW': 'Curacao', 'BQ': 'Bonaire', 'RU': 'Russia',
    'SH': 'Saint Helena', 'PS': 'Palestine', 'RE': 'Reunion', 'CI': 'Ivory Coast',
    'BO': 'Bolivia', 'IR': 'Iran', 'KP': 'North Korea', 'KR': 'South Korea', 'LA': 'Laos',
    'MD': 'Moldova', 'SY': 'Syria', 'TW': 'Taiwan', 'TZ': 'Tanzania', 'VE': 'Venezuela',
    'VN': 'Vietnam', 'BN': 'Brunei', 'FM': 'Micronesia', 'MK': 'North Macedonia',
    'CZ': 'Czechia', 'TR': 'Türkiye', 'SZ': 'Eswatini', 'CV': 'Cabo Verde', 'MO': 'Macao',
    'HK': 'Hong Kong', 'GB': 'United Kingdom', 'US': 'United States',
}


def c_text(text):
    out = '"'
    for ch in text:
        if ch in '"\\':
            out += '\\' + ch
        else:
            out += ch
    return out + '"'


def main():
    stations, cities_tsv, iso_json, out_cpp = sys.argv[1:5]
    names = {}
    for entry in json.load(open(iso_json, encoding='utf-8'))['3166-1']:
        names[entry['alpha_2']] = entry.get('common_name', entry['name'])
    names['XK'] = 'Kosovo'
    names.update(OVERRIDES)
    code_of = {name: code for code, name in names.items()}

    rows = []
    with open(cities_tsv, encoding='utf-8') as f:
        next(f)
        for line in f:
            name, _, lat, lon = line.rstrip('\n').split('\t')
            rows.append((name, float(lat), float(lon)))
    city_names = {r[0] for r in rows}

    # (city, country code, region) of every city folder of the built-in tree.
    top = ET.parse(stations).getroot()
    countries = [f for f in top if f.get('name') == 'Countries'][0]
    places = []
    for country in countries:
        code = code_of.get(country.get('name'))
        if code is None:
            continue
        if country.get('name') in city_names:
            places.append((country.get('name'), code, ''))
        for child in country:
            if child.tag != 'folder':
                continue
            if child.get('name') in city_names:
                places.append((child.get('name'), code, ''))
                continue
            for grandchild in child:
                if grandchild.tag == 'folder' and grandchild.get('name') in city_names:
                    places.append((grandchild.get('name'), code, child.get('name')))

    countries_of = {}
    for city, code, _ in places:
        countries_of.setdefault(city, []).append(code)
    # The table is grouped by country: a repeated name takes the country of its nearest row
    # with a name that is not repeated.
    def row_country(index):
        for distance in range(1, len(rows)):
            for j in (index - distance, index + distance):
                if 0 <= j < len(rows) and len(countries_of.get(rows[j][0], [])) == 1:
                    return countries_of[rows[j][0]][0]
        return None

    coords = {}
    for i, (name, lat, lon) in enumerate(rows):
        codes = countries_of.get(name, [])
        code = codes[0] if len(codes) == 1 else row_country(i)
        coords.setdefault((name, code), (lat, lon))

    with open(out_cpp, 'w', encoding='utf-8') as out:
        out.write('// Made by tools/make-directory-places/make-directory-places.py; do not edit.\n')
        out.write('#include "directory/UDirectoryPlaces.h"\n\n')
        out.write('std::span<const TDirectoryCountry> DirectoryCountries() {\n')
        out.write('    static constexpr TDirectoryCountry kTable[] = {\n')
        for code in sorted(names):
            out.write(f'        {{"{code}", {c_text(names[code])}}},\n')
        out.write('    };\n    return kTable;\n}\n\n')
        out.write('std::span<const TDirectoryPlace> DirectoryPlaces() {\n')
        out.write('    static constexpr TDirectoryPlace kTable[] = {\n')
        for city, code, region in places:
            lat, lon = coords.get((city, code), (None, None))
            if lat is None:
                continue
            out.write(f'        {{{c_text(city)}, "{code}", {c_text(region)}, {lat:.5f}F, {lon:.5f}F}},\n')
        out.write('    };\n    return kTable;\n}\n')


if __name__ == '__main__':
    main()
