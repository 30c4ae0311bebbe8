// The SMB command wrappers: what reaches the native side, what is refused before it, and what is logged.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { registerSmbCredentials, scanSmbShare } from './commands';

let host: FakeHost;
afterEach(() => {
	host?.uninstall();
	vi.restoreAllMocks();
});

describe('SMB command wrappers', () => {
	it('send a missing user name and password as empty texts, and the port only when there is one', async () => {
		host = installFakeHost({ register_smb_credentials: () => null, scan_smb_share: () => ({ folders: [] }) });
		vi.spyOn(console, 'info').mockImplementation(() => {});
		await registerSmbCredentials({ libraryId: 'a', host: 'nas', share: 'music' });
		await scanSmbShare({ libraryId: 'b', host: 'nas', share: 'music', username: 'ann', port: 4445 });
		expect(host.calls).toEqual([
			{
				cmd: 'register_smb_credentials',
				args: { libraryId: 'a', host: 'nas', share: 'music', username: '', password: '' }
			},
			{
				cmd: 'scan_smb_share',
				args: { libraryId: 'b', host: 'nas', share: 'music', username: 'ann', password: '', port: 4445 }
			}
		]);
	});

	it.each([
		[{ host: '', share: 'music' }, 'host="" share="music"'],
		[{ host: 'nas', share: '' }, 'host="nas" share=""'],
		[{ share: 'music' }, 'host=undefined share="music"']
	])('refuse a scan of %j before the native side hears of it', async (address, shown) => {
		host = installFakeHost({});
		await expect(scanSmbShare({ libraryId: 'lib', ...address })).rejects.toThrow(
			`SMB scan: missing host/share for library "lib" — ${shown}`
		);
		expect(host.calls).toEqual([]);
	});

	it('log a scan without its login', async () => {
		host = installFakeHost({ scan_smb_share: () => ({ folders: [] }) });
		const info = vi.spyOn(console, 'info').mockImplementation(() => {});
		await scanSmbShare({ libraryId: 'lib', host: 'nas', share: 'music', username: 'ann', password: 'pw-x' });
		expect(info.mock.calls).toEqual([
			['SMB SCAN |', { libraryId: 'lib', host: 'nas', share: 'music', port: undefined }]
		]);
	});
});
