// Texts that all have one and the same std::hash<std::string> in this toolchain, for feeding a hashed
// index the worst case a LAN peer can craft. libstdc++ hashes with its 64-bit Murmur variant and the
// fixed seed 0xc70f6907. For a 16-byte key of blocks a and b (little-endian 64-bit words), with
// mix(x) = (x ^ x >>> 47) * M and F(x) = mix(x * M):
//   h1 = (h0 ^ F(a)) * M,  h2 = (h1 ^ F(b)) * M,  hash = shift_mix(shift_mix(h2) * M).
// Every step can be undone, so for any a the b with F(b) = h1 makes h2 = 0 and the hash 0:
//   b = M⁻¹ * shift_mix(h0 ^ F(a)),
// where shift_mix undoes itself. One a in about 2,750 gives an all-printable b, and each try costs
// one 64-bit product: the words are kept as 32-bit halves in plain numbers, which V8 runs far faster
// than BigInt.

const M = 0xc6a4a7935bd1e995n;
const SEED = 0xc70f6907n;
const MASK = (1n << 64n) - 1n;
const KEY_LENGTH = 16;
const FIRST = 0x20;
const LAST = 0x7e;

const hi = (x) => Number(x >> 32n);
const lo = (x) => Number(x & 0xffffffffn);

const inverseOf = (odd) => {
	let inverse = odd; // Newton's step doubles the correct low bits: 3, 6, 12, 24, 48, 96
	for (let i = 0; i < 5; i++) inverse = (inverse * (2n - odd * inverse)) & MASK;
	return inverse;
};
const MI = inverseOf(M);
const H0 = (SEED ^ (BigInt(KEY_LENGTH) * M)) & MASK;

const M_HI = hi(M);
const M_LO = lo(M);
const MI_HI = hi(MI);
const MI_LO = lo(MI);
const H0_HI = hi(H0);
const H0_LO = lo(H0);

// The upper half of the 64-bit product of two unsigned 32-bit numbers, from 16-bit halves whose
// products stay exact.
function mulHigh(x, y) {
	const x0 = x & 0xffff;
	const x1 = x >>> 16;
	const y0 = y & 0xffff;
	const y1 = y >>> 16;
	const cross0 = x0 * y1;
	const cross1 = x1 * y0;
	const middle = ((x0 * y0) >>> 16) + (cross0 & 0xffff) + (cross1 & 0xffff);
	return (x1 * y1 + (cross0 >>> 16) + (cross1 >>> 16) + (middle >>> 16)) | 0;
}

// Whether every byte of a 32-bit word is printable ASCII: no byte below 0x20, none above 0x7e
// (the word-wide byte tests; their borrows and carries flag a byte only when some byte is out).
const printable = (word) =>
	((word - 0x20202020) & ~word & 0x80808080) === 0 && (((word + 0x01010101) | word) & 0x80808080) === 0;

const bytesOf = (word) => [word & 0xff, (word >>> 8) & 0xff, (word >>> 16) & 0xff, word >>> 24];

/**
 * `count` distinct printable 16-byte texts whose std::hash is 0. The first blocks are walked in
 * order from `start` (a printable 8-byte text), so the same arguments give the same keys.
 */
export function collidingKeys(count, start = 'halvix00') {
	const keys = [];
	// The first block a = (aHi, aLo), its low byte walked over the printable range within.
	const a = [...Buffer.from(start, 'latin1')];
	// k * M for every low byte k, added to the product of the block's other bytes.
	const stepHi = [];
	const stepLo = [];
	for (let k = 0; k <= LAST; k++) {
		const product = (BigInt(k) * M) & MASK;
		stepHi.push(hi(product) | 0);
		stepLo.push(lo(product));
	}
	while (keys.length < count) {
		// The product of the block with its low byte at zero.
		const aHi = a[4] | (a[5] << 8) | (a[6] << 16) | (a[7] << 24);
		const aLo = (a[1] << 8) | (a[2] << 16) | (a[3] << 24);
		const baseLo = Math.imul(aLo, M_LO) >>> 0;
		const baseHi = (mulHigh(aLo, M_LO) + Math.imul(aLo, M_HI) + Math.imul(aHi, M_LO)) | 0;
		for (let k = FIRST; k <= LAST && keys.length < count; k++) {
			// x = a * M, then w = shift_mix(x) and F(a) = w * M.
			const sum = baseLo + stepLo[k];
			const xLo = sum | 0;
			const xHi = (baseHi + stepHi[k] + (sum > 0xffffffff ? 1 : 0)) | 0;
			const wLo = xLo ^ (xHi >>> 15);
			const fLo = Math.imul(wLo, M_LO);
			const fHi = (mulHigh(wLo, M_LO) + Math.imul(wLo, M_HI) + Math.imul(xHi, M_LO)) | 0;
			// s = shift_mix(h0 ^ F(a)), b = M⁻¹ * s: its low half first, as most tries fail there.
			const sHi = H0_HI ^ fHi;
			const sLo = H0_LO ^ fLo ^ (sHi >>> 15);
			const bLo = Math.imul(sLo, MI_LO);
			if (!printable(bLo)) continue;
			const bHi = (mulHigh(sLo, MI_LO) + Math.imul(sLo, MI_HI) + Math.imul(sHi, MI_LO)) | 0;
			if (!printable(bHi)) continue;
			keys.push(String.fromCharCode(k, ...a.slice(1), ...bytesOf(bLo), ...bytesOf(bHi)));
		}
		nextBlock(a);
	}
	return keys;
}

// The next printable block in order, its low byte left to the inner walk.
function nextBlock(bytes) {
	for (let i = 1; i < bytes.length; i++) {
		if (bytes[i] < LAST) {
			bytes[i]++;
			return;
		}
		bytes[i] = FIRST;
	}
	throw new Error('the printable first blocks are used up');
}

/** std::hash<std::string> of a Latin-1 text, the slow exact way: to check the fast walk above. */
export function libstdcxxHash(text) {
	const bytes = Buffer.from(text, 'latin1');
	const shiftMix = (v) => v ^ (v >> 47n);
	const word = (at, length) => {
		let value = 0n;
		for (let i = length - 1; i >= 0; i--) value = (value << 8n) | BigInt(bytes[at + i]);
		return value;
	};
	const aligned = bytes.length & ~7;
	let hash = (SEED ^ (BigInt(bytes.length) * M)) & MASK;
	for (let at = 0; at < aligned; at += 8) {
		const data = (shiftMix((word(at, 8) * M) & MASK) * M) & MASK;
		hash = ((hash ^ data) * M) & MASK;
	}
	if (bytes.length & 7) hash = ((hash ^ word(aligned, bytes.length & 7)) * M) & MASK;
	hash = (shiftMix(hash) * M) & MASK;
	return shiftMix(hash);
}
