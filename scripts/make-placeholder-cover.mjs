// Draws the album placeholder that the page serves for a missing cover: a violet gradient, darker at the top,
// with a white pair of beamed eighth notes and two short lines under them.
// Usage: node scripts/make-placeholder-cover.mjs ui/static/default-album-cover-250.png
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const size = 250;
const samples = 4; // per axis, for smooth edges
const top = [46, 16, 101];
const bottom = [139, 92, 246];

function inEllipse(x, y, cx, cy, rx, ry, angle) {
	const cos = Math.cos(angle);
	const sin = Math.sin(angle);
	const dx = x - cx;
	const dy = y - cy;
	const u = dx * cos + dy * sin;
	const v = -dx * sin + dy * cos;
	return (u * u) / (rx * rx) + (v * v) / (ry * ry) <= 1;
}

const inBox = (x, y, x0, y0, x1, y1) => x >= x0 && x <= x1 && y >= y0 && y <= y1;

function inRoundedBar(x, y, x0, x1, cy, half) {
	const nx = Math.min(Math.max(x, x0), x1);
	return (x - nx) ** 2 + (y - cy) ** 2 <= half * half;
}

// The beam rises from the first stem's top to the second's.
const beam = { x0: 112, y0: 66, x1: 181, y1: 52, thickness: 16 };
function inBeam(x, y) {
	if (x < beam.x0 || x > beam.x1) return false;
	const edge = beam.y0 + ((x - beam.x0) / (beam.x1 - beam.x0)) * (beam.y1 - beam.y0);
	return y >= edge && y <= edge + beam.thickness;
}

function isWhite(x, y) {
	const tilt = -0.35;
	return (
		inEllipse(x, y, 98, 146, 18, 12.5, tilt) ||
		inEllipse(x, y, 167, 132, 18, 12.5, tilt) ||
		inBox(x, y, 108, 66, 116, 144) ||
		inBox(x, y, 177, 52, 185, 130) ||
		inBeam(x, y) ||
		inRoundedBar(x, y, 88, 162, 182, 4) ||
		inRoundedBar(x, y, 104, 146, 200, 4)
	);
}

const raw = Buffer.alloc(size * (size * 3 + 1));
for (let y = 0; y < size; y++) {
	const row = y * (size * 3 + 1);
	raw[row] = 0; // no filter
	const t = y / (size - 1);
	const background = top.map((c, i) => c + (bottom[i] - c) * t);
	for (let x = 0; x < size; x++) {
		let hits = 0;
		for (let sy = 0; sy < samples; sy++)
			for (let sx = 0; sx < samples; sx++)
				if (isWhite(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples)) hits++;
		const cover = hits / (samples * samples);
		for (let i = 0; i < 3; i++)
			raw[row + 1 + x * 3 + i] = Math.round(background[i] + (255 - background[i]) * cover);
	}
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
	let c = n;
	for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
	return c >>> 0;
});
function crc32(bytes) {
	let c = 0xffffffff;
	for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
	return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
	const length = Buffer.alloc(4);
	length.writeUInt32BE(data.length);
	const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
	const crc = Buffer.alloc(4);
	crc.writeUInt32BE(crc32(body));
	return Buffer.concat([length, body, crc]);
}

const header = Buffer.alloc(13);
header.writeUInt32BE(size, 0);
header.writeUInt32BE(size, 4);
header[8] = 8; // bits per channel
header[9] = 2; // RGB
const png = Buffer.concat([
	Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
	chunk('IHDR', header),
	chunk('IDAT', deflateSync(raw, { level: 9 })),
	chunk('IEND', Buffer.alloc(0))
]);
writeFileSync(process.argv[2], png);
