// Reading an SMB share's address in each accepted form, refusing the rest, and taking a typed password out;
// a known share's address written back.
import { describe, expect, it } from 'vitest';
import { parseSmbAddress, smbAddressOf, takeAddressPassword, tryParseSmbAddress } from './smb-address';

describe('parseSmbAddress', () => {
	it.each([
		['\\\\nas\\music\\Albums', { host: 'nas', share: 'music', path: 'Albums' }],
		['nas/music', { host: 'nas', share: 'music' }],
		['smb://nas/music', { host: 'nas', share: 'music' }],
		['  smb://NAS.local/music/  ', { host: 'NAS.local', share: 'music' }],
		['nas:1445/music/a/b', { host: 'nas', share: 'music', path: 'a/b', port: 1445 }],
		[
			'smb://ann:big%20secret@192.168.1.5:1445/music/Jazz',
			{
				host: '192.168.1.5',
				share: 'music',
				path: 'Jazz',
				username: 'ann',
				password: 'big secret',
				port: 1445
			}
		],
		['smb://ann@nas/music', { host: 'nas', share: 'music', username: 'ann' }],
		['smb://nas/My Music', { host: 'nas', share: 'My Music' }],
		['\\\\nas\\My Music\\Live Sets', { host: 'nas', share: 'My Music', path: 'Live Sets' }],
		['smb://[::1]/music', { host: '[::1]', share: 'music' }]
	])('reads %s', (text, parsed) => {
		expect(parseSmbAddress(text)).toEqual(parsed);
	});

	it.each([
		['', 'SMB URL is required'],
		['   ', 'SMB URL is required'],
		['ftp://nas/music', 'SMB URL protocol must be smb'],
		['smb:///music', 'SMB URL host is required'],
		['smb://nas', 'SMB URL share is required'],
		['smb://nas//', 'SMB URL share is required'],
		['smb://nas:port/music', 'Invalid URL'],
		['smb://ann:bad%zzpw@nas/music', 'URI malformed'],
		['smb://nas/bad%e0share', 'URI malformed']
	])('refuses %j with %j', (text, message) => {
		expect(() => parseSmbAddress(text)).toThrow(message);
		expect(tryParseSmbAddress(text)).toMatchObject({ valid: false, error: { message: expect.any(String) } });
	});

	it('answers a valid address in its safe form', () => {
		expect(tryParseSmbAddress('nas/music')).toEqual({ valid: true, parsed: { host: 'nas', share: 'music' } });
	});
});

describe('takeAddressPassword', () => {
	it.each([
		['smb://ann:s3cret@nas/music', 'smb://ann@nas/music', 's3cret'],
		['ann:big%20secret@nas:1445/music', 'ann@nas:1445/music', 'big secret'],
		['\\\\ann:pw@nas\\music', '\\\\ann@nas\\music', 'pw'],
		['smb://ann:p@ss@nas/music', 'smb://ann@nas/music', 'p@ss'],
		['smb://ann:pw@n', 'smb://ann@n', 'pw']
	])('moves the password out of %s', (text, address, password) => {
		expect(takeAddressPassword(text)).toEqual({ address, password });
	});

	it.each([
		'smb://ann@nas/music',
		'smb://nas:1445/music',
		'smb://ann:@nas/music',
		'smb://ann:pw',
		'ftp://a:b@h/s'
	])('leaves %s as it is', (text) => {
		expect(takeAddressPassword(text)).toBeUndefined();
	});
});

describe('smbAddressOf', () => {
	it.each([
		{ host: 'nas', share: 'music' },
		{ host: '192.168.1.5', share: 'My Music #1', port: 1445 }
	])('writes an address that reads back as $share on $host', (share) => {
		expect(parseSmbAddress(smbAddressOf(share))).toEqual(share);
	});
});
