// allowFolder calls its command and hands back its answer or its refusal text.
import { afterEach, expect, it } from 'vitest';
import { installFakeHost, type FakeHost } from './native/fake-host';
import { allowFolder } from './fs-scan';

let host: FakeHost | undefined;
afterEach(() => host?.uninstall());

it('resolves with null once the folder is granted', async () => {
	host = installFakeHost({ allow_folder: () => null });
	await expect(allowFolder({ path: '/music' })).resolves.toBeNull();
	expect(host.calls).toEqual([{ cmd: 'allow_folder', args: { path: '/music' } }]);
});

it('rejects with the native text', async () => {
	host = installFakeHost({
		allow_folder: () => {
			throw 'cannot allow a folder that is not an absolute path: "music"';
		}
	});
	await expect(allowFolder({ path: 'music' })).rejects.toBe(
		'cannot allow a folder that is not an absolute path: "music"'
	);
});
